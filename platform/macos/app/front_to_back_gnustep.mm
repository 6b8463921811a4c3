#include "platform/app/application.h"

#include <optional>

#include "desktop_model.h"
#include "host.h"
#include "x_desktop_gnustep.h"

// GNUstep reads its order from the window manager's stacking list with a round trip per call, and
// only while a window manager keeps one. The desktop model keeps the same order from events: the
// application's visible windows by their place in it, the frontmost first; a window just shown and
// not stacked yet stands behind the rest.
namespace platform::app {

std::vector<Window*> windowsFrontToBack() {
  appkit::XDesktop* desktop = appkit::XDesktop::instance();
  std::vector<Window*> visible;
  for (Window* window : windows()) {
    if (isVisible(window)) visible.push_back(window);
  }
  return x11::frontToBack(visible, [desktop](Window* window) -> std::optional<std::size_t> {
    if (desktop == nullptr) return std::nullopt;
    return desktop->stackingIndex(appkit::xWindowOf(window->window));
  });
}

}  // namespace platform::app
