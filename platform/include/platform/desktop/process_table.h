#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

namespace platform::desktop {

// Identity and liveness of other processes.
class ProcessTable {
 public:
  virtual ~ProcessTable() = default;
  // The executable path read with a 4096-byte buffer, or nothing when it cannot be told.
  virtual std::optional<std::string> executablePath(pid_t pid) = 0;
  // Whether signal 0 reaches the process.
  virtual bool canSignal(pid_t pid) = 0;
};

}  // namespace platform::desktop
