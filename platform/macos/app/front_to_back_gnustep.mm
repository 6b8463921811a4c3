#include "platform/app/application.h"

#include <algorithm>
#include <utility>

#include "host.h"
#include "x_desktop_gnustep.h"

// GNUstep reads its order from the window manager's stacking list with a round trip per call, and
// only while a window manager keeps one. The desktop model keeps the same order from events: the
// application's visible windows by their place in it, the frontmost first; a window just shown and
// not stacked yet stands behind the rest.
namespace platform::app {

std::vector<Window*> windowsFrontToBack() {
  appkit::XDesktop* desktop = appkit::XDesktop::instance();
  std::vector<std::pair<std::size_t, Window*>> stacked;
  std::vector<Window*> unstacked;
  for (Window* window : windows()) {
    if (!isVisible(window)) continue;
    std::optional<std::size_t> index;
    if (desktop != nullptr) index = desktop->stackingIndex(appkit::xWindowOf(window->window));
    if (index) {
      stacked.emplace_back(*index, window);
    } else {
      unstacked.push_back(window);
    }
  }
  std::sort(stacked.begin(), stacked.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<Window*> order;
  order.reserve(stacked.size() + unstacked.size());
  for (const auto& [index, window] : stacked) order.push_back(window);
  order.insert(order.end(), unstacked.begin(), unstacked.end());
  return order;
}

}  // namespace platform::app
