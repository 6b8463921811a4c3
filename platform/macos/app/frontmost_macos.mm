#include "platform/app/application.h"

#include "host.h"

namespace platform::app {

pid_t frontmostApplicationPid() {
  appkit::AutoreleasePool pool;
  return [[[NSWorkspace sharedWorkspace] frontmostApplication] processIdentifier];
}

}  // namespace platform::app
