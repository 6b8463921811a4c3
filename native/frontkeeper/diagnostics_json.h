#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

// The diagnostics object's entries, in their order, and their JSON text. The JSON is written in a
// unit of its own that does not depend on the build's row, so it is compiled once for every build
// rather than once per build: nlohmann-json is most of what such a unit costs to compile.
namespace frontkeeper {

// A JSON boolean, a number or a list of texts.
using DiagnosticsValue = std::variant<bool, std::int64_t, std::vector<std::string>>;
using DiagnosticsEntries = std::vector<std::pair<const char*, DiagnosticsValue>>;

// The entries as one compact JSON object, keys in the order given.
std::string diagnosticsJson(const DiagnosticsEntries& entries);

}  // namespace frontkeeper
