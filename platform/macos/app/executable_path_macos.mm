#include "platform/app/application.h"

#include <libproc.h>

#include "platform/process.h"

namespace platform::app {

std::optional<std::string> executablePath(pid_t pid) {
  static_assert(PROC_PIDPATHINFO_MAXSIZE == platform::kExecutablePathCapacity);
  char buffer[PROC_PIDPATHINFO_MAXSIZE] = {};
  const int length = proc_pidpath(pid, buffer, sizeof buffer);
  if (length <= 0) return std::nullopt;
  return std::string(buffer, static_cast<std::size_t>(length));
}

}  // namespace platform::app
