#include "platform/app/window.h"

#include "host.h"
#include "x_desktop_gnustep.h"

// GNUstep's windows have no occlusion state. A visible window reads as visible unless a visible
// client stacked above it covers part of its frame, as the desktop model tells it.
namespace platform::app {

unsigned occlusionState(const Window* window) {
  if (!isVisible(window)) return 0;
  appkit::XDesktop* desktop = appkit::XDesktop::instance();
  if (desktop == nullptr || !desktop->following()) return kOcclusionVisible;
  return desktop->covered(appkit::xWindowOf(window->window)) ? 0u : kOcclusionVisible;
}

}  // namespace platform::app
