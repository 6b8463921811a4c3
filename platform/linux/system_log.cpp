#include "platform/system_log.h"

#include <string>
#include <syslog.h>

namespace platform {

// syslog(3) has no category field, so the category leads the message in brackets; the program's
// identity is the subsystem.
void logError(std::string_view subsystem, std::string_view category, std::string_view text) {
  const std::string ident(subsystem);
  std::string line;
  if (!category.empty()) line.append("[").append(category).append("] ");
  line.append(text);
  openlog(ident.c_str(), LOG_PID | LOG_NDELAY, LOG_USER);
  syslog(LOG_ERR, "%s", line.c_str());
  closelog();
}

}  // namespace platform
