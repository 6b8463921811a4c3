#pragma once

#include "json_value.h"

#include <optional>
#include <string>
#include <vector>

namespace tavisk {

// The accepted answer of one CLI run.
struct CLIResult {
  Json json;                  // the parsed standard output, an object with a boolean "ok"
  std::string standardError;  // raw bytes of the error stream, possibly empty
};

// How long one CLI run may take unless an earlier outer deadline cuts it short.
inline constexpr double kCLIRunSeconds = 12.0;
// How long a terminated run's process group gets between SIGTERM and SIGKILL.
inline constexpr double kTerminateGraceSeconds = 0.5;

// Runs the CLI once, fenced in: no input, its own process group, both streams capped at resultLimit,
// a limit of `runSeconds` (12 s unless a test shortens it) shortened further by `notAfter`
// (monotonic seconds), and cancellation. On any failure after the spawn the whole group is
// terminated and the child reaped before the error is raised.
CLIResult runCLI(const std::string& cli, const std::vector<std::string>& arguments,
                 std::optional<double> notAfter = std::nullopt, double runSeconds = kCLIRunSeconds);

}  // namespace tavisk
