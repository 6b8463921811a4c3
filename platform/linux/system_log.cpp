#include "platform/system_log.h"

#include <string>
#include <syslog.h>

namespace platform {

// syslog(3) carries no category; the text must stay exactly as given, so the category is left out
// rather than folded into the message.
void logError(std::string_view subsystem, std::string_view /*category*/, std::string_view text) {
  const std::string ident(subsystem);
  const std::string line(text);
  openlog(ident.c_str(), LOG_PID | LOG_NDELAY, LOG_USER);
  syslog(LOG_ERR, "%s", line.c_str());
  closelog();
}

}  // namespace platform
