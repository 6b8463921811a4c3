/*
 * Fills an ordered JSON object, because the library's default object would sort the keys, and
 * dumps it compactly.
 */
#include "diagnostics_json.h"

#include <nlohmann/json.hpp>

namespace frontkeeper {

std::string diagnosticsJson(const DiagnosticsEntries& entries) {
  nlohmann::ordered_json d = nlohmann::ordered_json::object();
  for (const auto& [key, value] : entries) {
    std::visit([&d, key = key](const auto& v) { d[key] = v; }, value);
  }
  return d.dump();
}

}  // namespace frontkeeper
