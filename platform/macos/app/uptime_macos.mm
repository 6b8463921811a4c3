#include "platform/app/application.h"

#include "host.h"

namespace platform::app {

double uptimeSeconds() { return [[NSProcessInfo processInfo] systemUptime]; }

}  // namespace platform::app
