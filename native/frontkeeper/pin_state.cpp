#include "pin_state.h"

#include <cstring>

#include "build_variant.h"
#include "export_barrier.h"
#include "front_maintenance.h"

namespace frontkeeper {

namespace app = platform::app;

PinState& pinState() {
  static PinState state;
  return state;
}

app::Window* boundPanel() { return pinState().target.get(); }

static void registerObservers(PinState& s, app::Window* panel) {
  if constexpr (!kHasEngagement) return;
  // Callbacks run inside the host's event dispatch, where an exception would end the host.
  const auto maintain = [](app::Window*) { native::exportBarrier([] { maintainFront(); }); };
  s.observers.clear();
  s.observers.push_back(app::addObserver(app::Notification::WindowDidBecomeKey, nullptr, maintain));
  s.observers.push_back(app::addObserver(app::Notification::ApplicationDidBecomeActive, nullptr, maintain));
  s.observers.push_back(app::addObserver(app::Notification::ApplicationDidResignActive, nullptr, maintain));
  s.observers.push_back(
      app::addObserver(app::Notification::WindowWillClose, panel,
                                         [](app::Window*) { native::exportBarrier([] { releasePanel(); }); }));
  if constexpr (kHasRendererScope) {
    s.workspaceObserver =
        app::addWorkspaceActivationObserver([](pid_t) { native::exportBarrier([] { maintainFront(); }); });
  }
}

int bindPanel(const char* title) {
  if (!app::isMainThread() || title == nullptr) return 0;
  app::Window* match = nullptr;
  for (app::Window* window : app::windows()) {
    if (std::strcmp(app::title(window), title) != 0) continue;
    // A title that two windows carry names no panel; the current binding stays.
    if (match != nullptr) return 0;
    match = window;
  }
  if (match == nullptr) return 0;

  // The title may have been one of the old panel's; keep the match alive across the release.
  const app::WeakWindow found(match);
  releasePanel();
  match = found.get();
  if (match == nullptr) return 0;

  PinState& s = pinState();
  s.target = app::WeakWindow(match);
  s.originalLevel = app::level(match);
  s.originalHides = app::hidesOnDeactivate(match);
  app::setTitle(match, kPanelTitle);
  registerObservers(s, match);
  return 1;
}

void releasePanel() {
  if (!app::isMainThread()) return;
  PinState& s = pinState();
  if (s.guardTimer) {
    app::invalidateTimer(*s.guardTimer);
    s.guardTimer.reset();
  }
  for (app::ObserverToken token : s.observers) app::removeObserver(token);
  s.observers.clear();
  if (s.workspaceObserver) {
    app::removeWorkspaceObserver(*s.workspaceObserver);
    s.workspaceObserver.reset();
  }
  if (app::Window* panel = s.target.get()) {
    app::setLevel(panel, s.originalLevel);
    app::setHidesOnDeactivate(panel, s.originalHides);
  }
  s.target.reset();
  s.pinned = false;
  // The direct build keeps only the binding and the pin; its remembered focus outlives a release.
  if constexpr (kRule == Rule::Direct) return;
  s.brushActive = false;
  s.brushKeyWindow.reset();
  s.rendererOwner = 0;
  s.rendererPath.reset();
  s.pickerOwner = 0;
  s.pickerPath.reset();
}

void captureFocus() {
  if (!app::isMainThread()) return;
  PinState& s = pinState();
  app::Window* key = app::keyWindow();
  if (key == nullptr || key == boundPanel()) {
    s.brushKeyWindow.reset();
    return;
  }
  s.brushKeyWindow = app::WeakWindow(key);
}

}  // namespace frontkeeper
