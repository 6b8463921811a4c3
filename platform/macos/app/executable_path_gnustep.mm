#include "platform/app/application.h"

#include "platform/process.h"

// No libproc on Linux: /proc tells the same, read with the same capacity.
namespace platform::app {

std::optional<std::string> executablePath(pid_t pid) { return platform::executablePath(pid); }

}  // namespace platform::app
