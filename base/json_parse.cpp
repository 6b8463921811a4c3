#include "base/json_parse.h"

namespace base {

namespace {

[[noreturn]] void refuseNul(std::size_t at) {
  throw nlohmann::json::parse_error::create(101, at + 1, "syntax error while parsing value - invalid NUL byte",
                                            static_cast<const nlohmann::json*>(nullptr));
}

}  // namespace

bool nestsDeeperThan(std::string_view text, int maxDepth) {
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') ++i;  // the escaped character cannot end the string
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > maxDepth) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

nlohmann::json parseJson(std::string_view text, int maxDepth) {
  // The library takes a NUL byte for the end of its input and would ignore whatever follows it; a
  // NUL is invalid anywhere in JSON text, so the whole buffer is judged by its length here.
  if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) refuseNul(nul);
  if (nestsDeeperThan(text, maxDepth)) throw JsonTooDeep();
  return nlohmann::json::parse(text.begin(), text.end());
}

std::optional<nlohmann::json> tryParseJson(std::string_view text, int maxDepth) {
  if (text.find('\0') != std::string_view::npos || nestsDeeperThan(text, maxDepth)) return std::nullopt;
  nlohmann::json value = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

}  // namespace base
