#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

namespace platform {

// Longest executable path the system reads; a longer one counts as unreadable.
inline constexpr std::size_t kExecutablePathCapacity = 4096;

// The executable path of a running process, or nothing when it cannot be read (no such process,
// no permission, or a path that does not fit kExecutablePathCapacity).
std::optional<std::string> executablePath(pid_t pid);

// Whether a signal could be sent to the process (it exists and we may signal it).
bool canSignal(pid_t pid);

}  // namespace platform
