#include "platform/app/application.h"

#include "platform/clock.h"

// GNUstep's -[NSProcessInfo systemUptime] counts whole seconds (and 0 where it cannot tell): the
// monotonic clock, which the system's uptime is on Linux, stands in.
namespace platform::app {

double uptimeSeconds() { return platform::uptimeSeconds(); }

}  // namespace platform::app
