// The C interface of the colour panel guard.
#include "swatchward.h"

#include <cmath>

#include "colour_guard.h"
#include "export_barrier.h"
#include "platform/app/application.h"
#include "platform/app/colour_panel.h"

#define SW_EXPORT extern "C" __attribute__((visibility("default")))

namespace app = platform::app;
using native::exportBarrier;
using swatchward::guardState;

namespace {

constexpr double kLongestGuard = 3.0;
constexpr double kHoldGuard = 2.0;

double clampDuration(double seconds) {
  if (std::isnan(seconds)) return kLongestGuard;
  if (seconds < 0) return 0;
  if (seconds > kLongestGuard) return kLongestGuard;
  return seconds;
}

}  // namespace

SW_EXPORT int zq_guard_begin(double seconds) {
  return exportBarrier(0, [seconds] {
    if (!app::isMainThread()) return 0;
    swatchward::installOrderingHook();
    // A later call may shorten the guard as well as lengthen it.
    guardState().deadline = app::uptimeSeconds() + clampDuration(seconds);
    if (app::colourPanelExists()) app::orderOutColourPanel();
    return 1;
  });
}

SW_EXPORT int zq_guard_hold(int on) {
  return exportBarrier(0, [on] {
    if (!app::isMainThread()) return 0;
    if (on != 0 && zq_guard_begin(kHoldGuard) == 0) return 0;
    // Letting go keeps the deadline, so the guard outlasts the hold by up to two seconds.
    guardState().brushActive = on != 0;
    return 1;
  });
}

SW_EXPORT void zq_guard_end() {
  exportBarrier([] {
    guardState().brushActive = false;
    guardState().deadline = 0;
  });
}

SW_EXPORT int zq_guard_visible() {
  return exportBarrier(0, [] {
    if (!app::colourPanelExists()) return 0;
    return app::colourPanelVisible() ? 1 : 0;
  });
}

SW_EXPORT int64_t zq_guard_blocked_count() {
  return exportBarrier<int64_t>(0, [] { return guardState().blocked; });
}

SW_EXPORT int zq_guard_active() {
  return exportBarrier(0, [] { return swatchward::guardActive() ? 1 : 0; });
}
