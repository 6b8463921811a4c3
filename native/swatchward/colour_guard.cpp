#include "colour_guard.h"

#include "export_barrier.h"
#include "platform/app/application.h"

namespace swatchward {

namespace app = platform::app;

GuardState& guardState() {
  static GuardState state;
  return state;
}

bool guardActive() {
  const GuardState& s = guardState();
  return s.brushActive || app::uptimeSeconds() < s.deadline;
}

bool suppress(app::ColourPanel* receiver) {
  if (!guardActive()) return false;
  if (!app::colourPanelExists()) return false;
  if (!app::isSharedColourPanel(receiver)) return false;
  ++guardState().blocked;
  return true;
}

namespace {

// Runs inside the toolkit's own show and order calls, deep in the host's frames.
app::Ordering orderingHook(app::ColourPanel* panel) noexcept {
  return native::exportBarrier(app::Ordering::GoThrough,
      [panel] { return suppress(panel) ? app::Ordering::HoldBack : app::Ordering::GoThrough; });
}

}  // namespace

void installOrderingHook() {
  GuardState& s = guardState();
  if (s.installed) return;
  // Without a colour panel class (no display yet) the next begin tries again.
  s.installed = app::installColourOrderingHook(&orderingHook);
}

}  // namespace swatchward
