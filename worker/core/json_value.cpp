/*
 * Looks up, checks, compares, parses and encodes dynamic JSON values. A lookup yields a pointer
 * that goes straight into an accessor, so an absent member fails with the same message as one of
 * the wrong kind, while boolean() answers nullopt for both. Parsing limits depth and encoding
 * demands valid UTF-8; utf8Lossy() turns arbitrary bytes into text that encoding accepts.
 */
#include "json_value.h"

#include "failure.h"
#include "base/json_parse.h"

#include <cmath>
#include <limits>

namespace tavisk {

// The pointer leads into `value` itself, so it must not outlive the document or the member. Using
// find() adds nothing when the key is absent.
const Json* member(const Json* value, std::string_view key) {
  if (value == nullptr || !value->is_object()) return nullptr;
  const auto& members = value->get_ref<const Json::object_t&>();
  const auto found = members.find(key);
  return found == members.end() ? nullptr : &found->second;
}

const Json::object_t& object(const Json* value) {
  need(value != nullptr && value->is_object(), "Invalid object");
  return value->get_ref<const Json::object_t&>();
}

const Json::array_t& array(const Json* value) {
  need(value != nullptr && value->is_array(), "Invalid array");
  return value->get_ref<const Json::array_t&>();
}

const std::string& string(const Json* value) {
  need(value != nullptr && value->is_string(), "Invalid string");
  return value->get_ref<const std::string&>();
}

double number(const Json* value) {
  // is_number() is false for booleans, so true and false are refused here.
  need(value != nullptr && value->is_number(), "Invalid finite number");
  const double result = value->get<double>();
  // Comparisons with NaN are false, so this one test refuses NaN as well as both infinities.
  need(std::fabs(result) <= std::numeric_limits<double>::max(), "Invalid finite number");
  return result;
}

std::optional<bool> boolean(const Json* value) {
  if (value == nullptr || !value->is_boolean()) return std::nullopt;
  return value->get<bool>();
}

std::vector<double> vector(const Json* value, std::size_t count) {
  const auto& elements = array(value);
  need(elements.size() == count, "Invalid vector");
  std::vector<double> result;
  result.reserve(count);
  for (const Json& element : elements) result.push_back(number(&element));
  return result;
}

bool equal(const Json* a, const Json* b) {
  // Two missing values are equal, but a missing one never equals JSON null, which arrives as a
  // non-null pointer.
  if (a == nullptr) return b == nullptr;
  if (b == nullptr) return false;
  // The library compares numbers of different forms by value and never a boolean with a number.
  return *a == *b;
}

Json parseJson(std::string_view text) {
  Json value;
  try {
    value = base::parseJson(text, kMaxJsonDepth);
  } catch (const base::JsonTooDeep&) {
    throw Failure("JSON nesting too deep");
  }
  need(value.is_object() || value.is_array(), "JSON text must hold an object or an array");
  return value;
}

std::string encodeJson(const Json& value) {
  const std::string compact = value.dump(-1, ' ', false, Json::error_handler_t::strict);
  // A "/" can only stand inside a string in JSON text, so escaping every one of them is exact.
  std::string result;
  result.reserve(compact.size() + compact.size() / 16);
  for (const char c : compact) {
    if (c == '/') result.push_back('\\');
    result.push_back(c);
  }
  return result;
}

// Length of the well-formed UTF-8 sequence at the start of `bytes`, or 0 when it is malformed.
static std::size_t sequenceLength(std::string_view bytes) {
  // Plain char may be signed, and a byte such as 0xC3 would then compare as negative.
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = at(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  // These bounds apply to the second byte alone: E0 80 80 fails because 80 is below the A0 that E0
  // demands.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
  } else {
    return 0;
  }
  // Has to come before at(1), which would otherwise read past the end of a sequence cut short.
  if (bytes.size() < length) return 0;
  if (at(1) < low || at(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (at(i) < 0x80 || at(i) > 0xBF) return 0;
  }
  return length;
}

std::string utf8Lossy(std::string_view bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string result;
  result.reserve(bytes.size());
  while (!bytes.empty()) {
    const std::size_t length = sequenceLength(bytes);
    if (length == 0) {
      result.append(kReplacement);
      // One byte is dropped, not the whole attempt, so what follows is judged afresh: a trailing
      // E6 B8 gives two replacements.
      bytes.remove_prefix(1);
      continue;
    }
    result.append(bytes.substr(0, length));
    bytes.remove_prefix(length);
  }
  return result;
}

}  // namespace tavisk
