#include "platform/process.h"

#include <cerrno>
#include <csignal>
#include <string_view>
#include <unistd.h>

namespace platform {

std::optional<std::string> executablePath(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  char buffer[kExecutablePathCapacity];
  const ssize_t n = readlink(link.c_str(), buffer, sizeof buffer);
  // A result that fills the buffer may have been cut short.
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer) return std::nullopt;
  std::string path(buffer, static_cast<std::size_t>(n));
  // The kernel marks a replaced or removed executable; the path the process started from is what
  // identifies it.
  constexpr std::string_view deleted = " (deleted)";
  if (path.ends_with(deleted)) path.resize(path.size() - deleted.size());
  return path;
}

bool canSignal(pid_t pid) {
  if (pid <= 0) return false;
  return kill(pid, 0) == 0;
}

}  // namespace platform
