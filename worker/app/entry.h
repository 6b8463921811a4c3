#pragma once

#include "failure_document.h"

#include <string>
#include <vector>

namespace tavisk {

// The usage line for a command line without exactly five arguments.
inline constexpr std::string_view kUsage = "Expected mode, CLI, private directory, request ID, SketchUp PID";

// The whole run of the worker for one command line (program path first): launch checks, dispatch
// on the mode, and the result or failure document. Returns the exit status: 0 when "result.json"
// was published, 1 on any failure, 2 for a wrong argument count. The failure log line goes to `log`.
int runWorker(const std::vector<std::string>& arguments, const LogSink& log);

// Parses a decimal 32-bit signed integer: an optional sign and digits only.
std::optional<std::int32_t> parsePid(const std::string& text);

}  // namespace tavisk
