#pragma once

#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>

namespace platform::desktop {

// One process followed until it ends. Its end wakes the main loop's change timers.
class ProcessWatch {
 public:
  virtual ~ProcessWatch() = default;
  // True from the end of the process on, even once its id belongs to another process.
  virtual bool ended() = 0;
};

// Identity and liveness of other processes.
class ProcessTable {
 public:
  virtual ~ProcessTable() = default;
  // The executable path read with a 4096-byte buffer, or nothing when it cannot be told.
  virtual std::optional<std::string> executablePath(pid_t pid) = 0;
  // Whether signal 0 reaches the process.
  virtual bool canSignal(pid_t pid) = 0;
  // Follows the process that has the id now. Where ends cannot be watched, the watch never
  // reports one and the change timers run every interval instead, so that canSignal still
  // notices the end within one.
  virtual std::unique_ptr<ProcessWatch> watch(pid_t pid) = 0;
};

}  // namespace platform::desktop
