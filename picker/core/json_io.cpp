/*
 * Reads outside files and JSON without letting bad input throw: failures come back as an empty
 * optional, a null pointer or false. The value checks accept the null that member() gives for an
 * absent key, so calls can be chained without a test between them.
 */
#include "json_io.h"

#include "base/bounded_read.h"
#include "base/json_parse.h"

#include <cmath>

namespace picker {

std::optional<std::string> readBoundedFile(const std::string& path, std::size_t limit) {
  // Opened without blocking, so that a FIFO put in the file's place cannot stall the caller.
  try {
    return base::readRegularFile(path, base::ReadRules{limit, base::FinalLink::Follow, base::Owner::Anyone});
  } catch (const base::ReadError&) {
    return std::nullopt;
  }
}

std::optional<Json> parseJson(std::string_view text) { return base::tryParseJson(text, kJsonDepthLimit); }

// An indent of -1 keeps everything on one line, and line feeds inside strings are escaped, so an
// event cannot break into two lines.
std::string compactJson(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  if (it == object.end()) return nullptr;
  // Points into the object itself, so it is good only while that member stays in place.
  return &*it;
}

bool isTrue(const Json* value) { return value && value->is_boolean() && value->get<bool>(); }

std::optional<double> finiteNumber(const Json* value) {
  if (!value || !value->is_number()) return std::nullopt;
  double d = value->get<double>();
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

bool equalsNumber(const Json* value, std::int64_t n) {
  if (!value || !value->is_number()) return false;
  if (value->is_number_float()) return value->get<double>() == static_cast<double>(n);
  // Without the sign test, -1 would convert to 18446744073709551615 and equal that number.
  if (value->is_number_unsigned()) return n >= 0 && value->get<std::uint64_t>() == static_cast<std::uint64_t>(n);
  return value->get<std::int64_t>() == n;
}

std::size_t utf16Length(std::string_view text) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    if ((byte & 0xC0) == 0x80) continue;  // continuation byte
    // For F0 9F 98 80 the first byte adds 2 and the other three are skipped.
    units += byte >= 0xF0 ? 2 : 1;  // four-byte sequences need a surrogate pair
  }
  return units;
}

}  // namespace picker
