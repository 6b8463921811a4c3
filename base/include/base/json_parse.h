#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string_view>

namespace base {

// Text that nests arrays and objects deeper than the bound; it is refused before the parser sees
// it, so that a hostile document cannot exhaust the stack in the parser or in what walks the value.
class JsonTooDeep : public std::runtime_error {
 public:
  JsonTooDeep() : std::runtime_error("JSON nesting too deep") {}
};

// Whether the text opens more than `maxDepth` arrays and objects inside one another, strings left
// out. Cheap next to the parse itself.
[[nodiscard]] bool nestsDeeperThan(std::string_view text, int maxDepth);

// One JSON value from the whole text. A NUL byte anywhere is a syntax error at its place (the
// library would stop there and ignore what follows). Throws nlohmann::json::parse_error for text
// that is not JSON, and JsonTooDeep for nesting deeper than `maxDepth`, which is looked at first
// after the NUL.
nlohmann::json parseJson(std::string_view text, int maxDepth);

// The same without exceptions: nothing for any text parseJson refuses.
[[nodiscard]] std::optional<nlohmann::json> tryParseJson(std::string_view text, int maxDepth);

}  // namespace base
