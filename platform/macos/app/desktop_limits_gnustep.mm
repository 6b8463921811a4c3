#include "platform/app/application.h"

#include "host.h"
#include "x_desktop_gnustep.h"

// What the X desktop under GNUstep cannot tell; "no_display" also for a host without an
// application or whose GNUstep back end did not start. Off the main thread before the desktop was
// first looked at, nothing can be asked.
namespace platform::app {

std::vector<std::string> desktopLimits() {
  appkit::XDesktop* desktop = appkit::XDesktop::instance();
  if (desktop == nullptr) return {};
  return desktop->limits();
}

}  // namespace platform::app
