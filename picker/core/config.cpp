/*
 * Reads the picker's configuration from JSON text. Required members are checked first and any
 * failure gives nothing; only then is the result filled in, with unusable optional members left
 * empty.
 */
#include "config.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace picker {

namespace {

std::optional<pid_t> fromDouble(double d) {
  if (!std::isfinite(d)) return std::nullopt;
  double truncated = std::trunc(d);
  // Checked before the cast, because converting a double outside the target's range is undefined.
  if (truncated < std::numeric_limits<pid_t>::min() || truncated > std::numeric_limits<pid_t>::max()) {
    return std::nullopt;
  }
  return static_cast<pid_t>(truncated);
}

std::optional<pid_t> fromDigits(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  pid_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars reports overflow as an error but merely stops at a character it cannot use, so the
  // end is compared too: 12x is refused.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

const std::string* stringMember(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (!value || !value->is_string()) return nullptr;
  return value->get_ptr<const std::string*>();
}

}  // namespace

std::optional<pid_t> pidReading(const Json& value, PidKinds kinds) {
  if (value.is_number()) return fromDouble(value.get<double>());
  if (value.is_string() && kinds == PidKinds::NumberOrString) return fromDigits(value.get_ref<const std::string&>());
  return std::nullopt;
}

std::optional<PickerConfig> parseConfig(std::string_view text) {
  std::optional<Json> parsed = parseJson(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const Json& object = *parsed;
  const std::string* nonce = stringMember(object, "nonce");
  const std::string* ownerPath = stringMember(object, "ownerPath");
  const std::string* control = stringMember(object, "control");
  const Json* hostPid = member(object, "hostPid");
  if (!nonce || !ownerPath || !control || !hostPid) return std::nullopt;
  std::optional<pid_t> host = pidReading(*hostPid, PidKinds::NumberOrString);
  // Truncation comes first, so 1.9 reads as 1 and passes, while 0.9 reads as 0 and is refused.
  if (!host || *host < 1) return std::nullopt;

  PickerConfig config;
  // The pointers lead into parsed, which is destroyed on return, so the strings are copied.
  config.nonce = *nonce;
  config.ownerPath = *ownerPath;
  config.control = *control;
  config.hostPid = *host;
  config.diagnostics = isTrue(member(object, "diagnostics"));
  // Only a number counts here: the string "123" leaves the pid empty, though hostPid would accept
  // it.
  if (const Json* qaPid = member(object, "qaCursorPid")) config.qaCursorPid = pidReading(*qaPid, PidKinds::NumberOnly);
  if (const std::string* qaPath = stringMember(object, "qaCursorPath")) config.qaCursorPath = *qaPath;
  return config;
}

}  // namespace picker
