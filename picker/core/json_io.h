#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace picker {

using Json = nlohmann::json;

// Files from outside are read whole but never beyond this; a larger one counts as unreadable.
inline constexpr std::size_t kInputFileLimit = 1024 * 1024;

// Deeper nesting than this counts as unparsable, so that a hostile file cannot exhaust the stack.
inline constexpr int kJsonDepthLimit = 128;

// The whole content of a regular file, or nothing when it is missing, not a regular file (a
// directory, a pipe), unreadable or larger than limit bytes.
std::optional<std::string> readBoundedFile(const std::string& path, std::size_t limit = kInputFileLimit);

// The parsed value, or nothing for text that is not one JSON value in UTF-8 or nests too deeply.
std::optional<Json> parseJson(std::string_view text);

// One line of compact JSON; invalid UTF-8 in a string is replaced rather than thrown on.
std::string compactJson(const Json& value);

// Member access that treats a member of the wrong kind as absent.
const Json* member(const Json& object, std::string_view key);
// True only for a JSON boolean true.
bool isTrue(const Json* value);
// A finite JSON number (never a boolean), else nothing.
std::optional<double> finiteNumber(const Json* value);
// Whether value is a JSON number equal to n.
bool equalsNumber(const Json* value, std::int64_t n);
// The length of a UTF-8 string in UTF-16 code units, as the plug-in's side counts characters.
std::size_t utf16Length(std::string_view text);

}  // namespace picker
