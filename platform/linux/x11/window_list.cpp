#include "window_list.h"

#include <X11/Xlib.h>

#include <cstdint>
#include <set>

namespace platform::x11 {

using desktop::WindowListScope;
using desktop::WindowRecord;

namespace {

// Window levels as the picker's rules read them, in one place. The system the picker was written
// for numbers its levels; X has only a few hints, mapped here onto those numbers.
constexpr int kLayerNormal = 0;       // an ordinary application window
constexpr int kLayerFloating = 3;     // kept above others (_NET_WM_STATE_ABOVE) or a utility window
constexpr int kLayerDock = 20;        // panels and docks of the desktop
constexpr int kLayerOverride = 101;   // override-redirect: menus, tooltips, pop-ups

}  // namespace

X11WindowList::X11WindowList(Connection& connection) : connection_(connection), model_(connection.display(), connection) {
  observer_ = connection_.addObserver([this](XEvent& event) { model_.handle(event); });
}

X11WindowList::~X11WindowList() { connection_.removeObserver(observer_); }

int X11WindowList::layerOf(const WindowState& state) {
  if (state.overrideRedirect) return kLayerOverride;
  if (state.has(state.types, model_.atom("_NET_WM_WINDOW_TYPE_DOCK"))) return kLayerDock;
  if (state.has(state.types, model_.atom("_NET_WM_WINDOW_TYPE_UTILITY"))) return kLayerFloating;
  if (state.has(state.states, model_.atom("_NET_WM_STATE_ABOVE"))) return kLayerFloating;
  return kLayerNormal;
}

std::vector<Window> X11WindowList::clientsFrontToBack() {
  const std::vector<Window> overrides = model_.overrideRedirectBottomToTop();
  std::vector<Window> list(overrides.rbegin(), overrides.rend());
  const std::vector<Window>& clients = model_.clientsBottomToTop();
  list.insert(list.end(), clients.rbegin(), clients.rend());
  return list;
}

std::vector<WindowRecord> X11WindowList::windows(WindowListScope scope) {
  const std::vector<Window> order = clientsFrontToBack();
  model_.refresh(order);
  const Atom desktopType = model_.atom("_NET_WM_WINDOW_TYPE_DESKTOP");
  std::vector<WindowRecord> list;
  std::set<Window> listed;
  for (Window window : order) {
    const WindowState& state = model_.state(window);
    if (state.gone || !listed.insert(window).second) continue;
    if (scope == WindowListScope::OnScreenWithoutDesktop && (!state.viewable || state.has(state.types, desktopType))) {
      continue;
    }
    WindowRecord record;
    record.number = static_cast<std::int64_t>(window);
    record.ownerPid = model_.knownOwnerPid(window);
    record.layer = layerOf(state);
    // The bounds are the whole frame, title bar and borders included, as a window covers with
    // all of them; the window manager names the frame's extents on the client.
    const FrameExtents& f = state.extents;
    record.frameInsets = desktop::Insets{static_cast<double>(f.left), static_cast<double>(f.top),
                                         static_cast<double>(f.right), static_cast<double>(f.bottom)};
    if (state.hasOrigin) {
      const Point topLeft = connection_.rootToTopLeft(Point{state.x, state.y});
      record.bounds = desktop::Rect{topLeft.x - f.left, topLeft.y - f.top, state.width + f.left + f.right,
                                    state.height + f.top + f.bottom};
    }
    record.alpha = state.opacity.value_or(1.0);
    record.name = state.name;
    record.onScreen = state.viewable;
    list.push_back(std::move(record));
  }
  return list;
}

}  // namespace platform::x11
