#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavisk {

// Every file, answer and document of the worker is one of these dynamic values. A missing value
// (an absent member) is a null pointer, which is not the same as JSON null.
using Json = nlohmann::json;

// Deepest nesting the worker accepts in any text it parses. The answers it reads are shallow; the
// bound keeps a hostile document from exhausting the stack in encoding or comparison.
inline constexpr int kMaxJsonDepth = 256;

// The member `key` of `value`, or nullptr when `value` is not an object or lacks the member.
[[nodiscard]] const Json* member(const Json* value, std::string_view key);
[[nodiscard]] inline const Json* member(const Json& value, std::string_view key) { return member(&value, key); }

// Strict accessors: each returns the value of its kind or fails with a fixed message. No value is
// ever converted from one kind to another; a boolean is never a number.
const Json::object_t& object(const Json* value);
const Json::array_t& array(const Json* value);
const std::string& string(const Json* value);
double number(const Json* value);
[[nodiscard]] std::optional<bool> boolean(const Json* value);
std::vector<double> vector(const Json* value, std::size_t count = 3);

inline const Json::object_t& object(const Json& value) { return object(&value); }
inline const Json::array_t& array(const Json& value) { return array(&value); }
inline const std::string& string(const Json& value) { return string(&value); }
inline double number(const Json& value) { return number(&value); }
[[nodiscard]] inline std::optional<bool> boolean(const Json& value) { return boolean(&value); }

// Deep equality of two possibly missing values; numbers compare by value (2 equals 2.0).
[[nodiscard]] bool equal(const Json* a, const Json* b);
[[nodiscard]] inline bool equal(const Json& a, const Json& b) { return equal(&a, &b); }
[[nodiscard]] inline bool equal(const Json* a, const Json& b) { return equal(a, &b); }

// Parses standard JSON text whose top level is an object or an array. Syntax errors are the
// library's own; a scalar top level or nesting deeper than kMaxJsonDepth fail with a Failure.
Json parseJson(std::string_view text);

// Compact text with sorted keys, non-ASCII as UTF-8 and every "/" written as "\/". Numbers keep the
// form they were parsed in. Strings that are not valid UTF-8 fail with the library's error.
std::string encodeJson(const Json& value);

// The bytes read as UTF-8, each malformed sequence replaced by U+FFFD.
[[nodiscard]] std::string utf8Lossy(std::string_view bytes);

}  // namespace tavisk
