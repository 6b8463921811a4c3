#pragma once

#include "json_value.h"

#include <optional>
#include <spawn.h>
#include <string>
#include <vector>

namespace tavisk {

// The accepted answer of one CLI run.
struct CLIResult {
  Json json;                  // the parsed standard output, an object with a boolean "ok"
  std::string standardError;  // raw bytes of the error stream, possibly empty
};

// The four pipe descriptors of a run: the read and write ends of standard output and error.
struct Pipes {
  int outRead = -1;
  int outWrite = -1;
  int errRead = -1;
  int errWrite = -1;
};

// What posix_spawn is given for the CLI: /dev/null as input, the pipes' write ends as outputs, every
// other descriptor closed, and a process group of its own. Any set-up step that fails raises
// "CLI launch failed" with the system's error number; what was set up is released on every path.
class SpawnSetup {
 public:
  explicit SpawnSetup(const Pipes& pipes);
  ~SpawnSetup();
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  [[nodiscard]] const posix_spawn_file_actions_t* actions() const { return &actions_; }
  [[nodiscard]] const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  void build(const Pipes& pipes);
  void release();
  static void step(int result);

  posix_spawn_file_actions_t actions_{};
  posix_spawnattr_t attributes_{};
  bool actionsMade_ = false;
  bool attributesMade_ = false;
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
