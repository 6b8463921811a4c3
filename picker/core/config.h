#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "json_io.h"

namespace picker {

// The picker's configuration, read once at start and never changed.
struct PickerConfig {
  std::string nonce;
  std::string ownerPath;
  std::string control;
  pid_t hostPid = 0;
  bool diagnostics = false;
  std::optional<pid_t> qaCursorPid;
  std::optional<std::string> qaCursorPath;
};

enum class PidKinds { NumberOnly, NumberOrString };

// The integer a pid member reads as: a number (truncated toward zero) or, where allowed, a string
// holding only a decimal integer. Booleans, other kinds and values outside the pid range read as
// nothing.
std::optional<pid_t> pidReading(const Json& value, PidKinds kinds);

// The configuration in text, or nothing when it is unusable: not a JSON object, `nonce`,
// `ownerPath` or `control` not strings, or `hostPid` not reading as an integer of at least 1.
// Optional members of the wrong kind count as absent.
std::optional<PickerConfig> parseConfig(std::string_view text);

}  // namespace picker
