#include "platform/app/application.h"

#include <unistd.h>

#include "host.h"
#include "x_desktop_gnustep.h"

// GNUstep sees no other X client as an application (its workspace's running applications are
// empty, and its own pid reads 0): the X desktop model's frontmost application stands in.
namespace platform::app {

pid_t frontmostApplicationPid() {
  if (appkit::XDesktop* desktop = appkit::XDesktop::instance(); desktop != nullptr && desktop->following()) {
    return desktop->frontmostPid();
  }
  // Without a desktop to ask, only the host itself can be known to be in front.
  return isActive() ? ::getpid() : 0;
}

}  // namespace platform::app
