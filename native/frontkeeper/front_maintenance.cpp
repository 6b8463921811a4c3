/*
 * Turns the pin state into window writes: the policy gives a level, a hide setting and whether to
 * stay in front, and applyLevel and maintainFront carry them out on the bound panel. The exports
 * and the guard timer lead into maintainFront, whose repairing flag drops calls that arrive during
 * a pass. Level, order and focus writes may run observers that close the panel, so boundPanel is
 * asked again before the pointer is used further. updateGuard has to follow a change of the pinned
 * or brush state, or the timer would not match it.
 */
#include "front_maintenance.h"

#include <algorithm>
#include <vector>

#include "build_variant.h"
#include "export_barrier.h"
#include "pin_state.h"
#include "platform/app/application.h"
#include "scopes.h"
#include "window_policy.h"

namespace frontkeeper {

namespace app = platform::app;

namespace {

constexpr double kGuardInterval = 0.2;

PolicyResult currentPolicy(bool front) {
  const PinState& s = pinState();
  PolicyInputs in;
  in.active = app::isActive();
  in.hidden = app::isHidden();
  in.interactionFront = front;
  in.pinned = s.pinned;
  in.brush = s.brushActive;
  in.savedHides = s.originalHides;
  return windowPolicy(in);
}

// Raising takes the maximum, so it cannot lower a window: with a lowest raised level of 4, a saved
// 0 becomes 4 and a saved 8 stays 8.
app::WindowLevel wantedLevel(bool elevated) {
  const app::WindowLevel saved = pinState().originalLevel;
  return elevated ? std::max(saved, kLowestRaisedLevel) : saved;
}

// Where the window stands in the front-to-back order; -1 when it is not in it.
long indexIn(const std::vector<app::Window*>& order, const app::Window* window) {
  auto it = std::find(order.begin(), order.end(), window);
  return it == order.end() ? -1 : static_cast<long>(it - order.begin());
}

// Whether the panel needs bringing forward: not shown, fully covered (where the build looks at
// occlusion), or behind a key window that does not stand above it by level.
bool needsBringingForward(app::Window* panel) {
  if (!app::isVisible(panel)) return true;
  if (kRule == Rule::Full || kRule == Rule::BrushGated) {
    if ((app::occlusionState(panel) & app::kOcclusionVisible) == 0) return true;
  }
  app::Window* key = app::keyWindow();
  if (key == nullptr || key == panel) return false;
  // Ordering works within a level, so it could not lift the panel over such a key window and would
  // only be repeated on each pass.
  if (app::level(panel) < app::level(key)) return false;
  const std::vector<app::Window*> order = app::windowsFrontToBack();
  const long panelIndex = indexIn(order, panel);
  const long keyIndex = indexIn(order, key);
  // Index 0 is frontmost: the panel at 2 behind a key window at 0 needs bringing forward. A panel
  // missing from the order does too, while a missing key window gives no reason.
  if (panelIndex < 0) return true;
  return keyIndex >= 0 && keyIndex < panelIndex;
}

// Over a partner while the host is inactive, an ordinary ordering would stay behind the partner.
void bringForward(app::Window* panel, bool front) {
  const bool partnerBuild = kRule == Rule::Full || kRule == Rule::BrushGated;
  if (partnerBuild && front && !app::isActive()) {
    app::orderFrontRegardless(panel);
    return;
  }
  app::orderFront(panel, nullptr);
}

// The remembered focus window, when it can take the focus.
void restoreBrushFocus(app::Window* panel) {
  app::Window* previous = pinState().brushKeyWindow.get();
  if (previous == nullptr || previous == panel) return;
  if (!app::isVisible(previous) || app::isMinimized(previous)) return;
  app::makeKey(previous);
}

}  // namespace

void applyLevel() {
  app::Window* panel = boundPanel();
  if (panel == nullptr) return;
  const PolicyResult policy = currentPolicy(interactionFront());
  const app::WindowLevel level = wantedLevel(policy.elevated);
  // Writing only on a difference keeps a pass over a settled panel free of writes and of the
  // observers they run.
  if (app::level(panel) != level) app::setLevel(panel, level);
  // Writing the level may have run observers that closed the panel.
  panel = boundPanel();
  if (panel == nullptr) return;
  if (app::hidesOnDeactivate(panel) != policy.hides) app::setHidesOnDeactivate(panel, policy.hides);
}

void maintainFront() {
  if constexpr (!kHasEngagement) return;
  PinState& s = pinState();
  // The writes of a pass can post notifications synchronously, and these come back here while
  // repairing is set.
  if (s.repairing || !app::isMainThread() || boundPanel() == nullptr) return;
  s.repairing = true;
  // Cleared on every way out, an exception's too, or no pass would ever run again.
  struct Repairing {
    ~Repairing() { pinState().repairing = false; }
  } repairing;
  applyLevel();
  // Asked again after applyLevel, since observers run by its writes may have changed what is in
  // front or unbound the panel.
  const bool front = interactionFront();
  const PolicyResult policy = currentPolicy(front);
  app::Window* panel = boundPanel();
  // Minimising, a modal window or a sheet holds back only the ordering; the level has already been
  // applied above.
  if (panel != nullptr && policy.keepFront && !app::isMinimized(panel) && app::modalWindow() == nullptr &&
      app::attachedSheet(panel) == nullptr && needsBringingForward(panel)) {
    bringForward(panel, front);
  }
}

void updateGuard() {
  if constexpr (!kHasEngagement) return;
  PinState& s = pinState();
  // A renderer scope keeps the timer going by itself only under the full rule; a picker scope is
  // not counted.
  const bool rendererCounts = kRule == Rule::Full && s.rendererOwner > 0;
  const bool wanted = (s.pinned || s.brushActive || rendererCounts) && boundPanel() != nullptr;
  if (wanted && !s.guardTimer) {
    // A tick does not enter through an export, so it needs its own barrier to keep exceptions out
    // of the host's event loop.
    s.guardTimer = app::addRepeatingTimer(kGuardInterval, [] { native::exportBarrier([] { maintainFront(); }); });
    return;
  }
  if (!wanted && s.guardTimer) {
    app::invalidateTimer(*s.guardTimer);
    s.guardTimer.reset();
  }
}

int raisePanel() {
  if (!app::isMainThread()) return 0;
  app::Window* panel = boundPanel();
  if (panel == nullptr) return 0;

  if (app::isMinimized(panel)) {
    // Held weakly, because the window may close while the panel is being restored.
    const app::WeakWindow previousKey(app::keyWindow());
    const int animation = app::animationBehavior(panel);
    app::setAnimationBehavior(panel, app::kAnimationNone);
    app::deminiaturize(panel);
    if ((panel = boundPanel()) == nullptr) return 0;
    app::setAnimationBehavior(panel, animation);
    app::Window* key = previousKey.get();
    if (key != nullptr && key != panel) app::makeKey(key);
    if ((panel = boundPanel()) == nullptr) return 0;
  }

  // Under the direct rule setPinnedDirectly decides the level, and applying the policy here would
  // overwrite it.
  if (kRule != Rule::Direct) {
    applyLevel();
    if ((panel = boundPanel()) == nullptr) return 0;
  }
  bringForward(panel, interactionFront());
  if ((panel = boundPanel()) == nullptr) return 0;

  // While a partner is in front the focus belongs to it; otherwise back to the brush's window.
  const bool partnerBuild = kRule == Rule::Full || kRule == Rule::BrushGated;
  if (!partnerBuild || !interactionFront()) restoreBrushFocus(panel);
  if ((panel = boundPanel()) == nullptr) return 0;
  return app::isVisible(panel) ? 1 : 0;
}

int frontState() {
  if (!app::isMainThread()) return -1;
  app::Window* panel = boundPanel();
  if (panel == nullptr) return -1;
  if (!app::isVisible(panel) || app::isMinimized(panel)) return 0;
  app::Window* key = app::keyWindow();
  if (key == nullptr || key == panel) return 1;
  // Different levels settle the answer before the order is read: with the panel at 4, a key window
  // at 5 gives 0 and one at 3 gives 1.
  if (app::level(key) != app::level(panel)) return app::level(panel) > app::level(key) ? 1 : 0;
  const std::vector<app::Window*> order = app::windowsFrontToBack();
  const long panelIndex = indexIn(order, panel);
  const long keyIndex = indexIn(order, key);
  return panelIndex >= 0 && keyIndex >= 0 && panelIndex < keyIndex ? 1 : 0;
}

int setPinnedDirectly(int pinned) {
  if (!app::isMainThread()) return 0;
  app::Window* panel = boundPanel();
  if (panel == nullptr) return 0;
  PinState& s = pinState();
  const bool on = pinned != 0;
  app::setLevel(panel, wantedLevel(on));
  if ((panel = boundPanel()) == nullptr) return 0;
  app::setHidesOnDeactivate(panel, on ? false : s.originalHides);
  // Stored only after both writes, so a panel closed by the level write returns 0 without being
  // recorded as pinned.
  s.pinned = on;
  return 1;
}

}  // namespace frontkeeper
