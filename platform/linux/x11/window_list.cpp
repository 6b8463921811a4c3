#include "window_list.h"

#include <X11/Xlib.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "properties.h"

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

// The deepest window below top that carries WM_STATE: the client a window manager's frame holds.
Window clientBelow(Display* display, Window top, Atom wmState, int depth) {
  if (hasProperty(display, top, wmState)) return top;
  if (depth > 3) return None;
  Window root = None;
  Window parent = None;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, top, &root, &parent, &children, &count)) return None;
  Window found = None;
  for (unsigned i = count; i-- > 0 && found == None;) found = clientBelow(display, children[i], wmState, depth + 1);
  if (children) XFree(children);
  return found;
}

}  // namespace

std::optional<pid_t> X11WindowList::ownerPid(Window window) {
  Display* display = connection_.display();
  if (connection_.hasXRes()) {
    XResClientIdSpec spec{window, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* values = nullptr;
    if (XResQueryClientIds(display, 1, &spec, &count, &values) == Success) {
      pid_t pid = -1;
      for (long i = 0; i < count && pid <= 0; ++i) pid = XResGetClientPid(&values[i]);
      XResClientIdsDestroy(count, values);
      if (pid > 0) return pid;
    }
  }
  std::optional<long> pid = cardinalProperty(display, window, connection_.atom("_NET_WM_PID"));
  if (pid && *pid > 0) return static_cast<pid_t>(*pid);
  return std::nullopt;
}

std::vector<Window> X11WindowList::clientsFrontToBack() {
  Display* display = connection_.display();
  Window root = None;
  Window parent = None;
  Window* children = nullptr;
  unsigned count = 0;
  std::vector<Window> overrides;
  std::vector<Window> resolved;
  Atom wmState = connection_.atom("WM_STATE");
  if (XQueryTree(display, connection_.root(), &root, &parent, &children, &count)) {
    for (unsigned i = count; i-- > 0;) {
      XWindowAttributes attributes;
      if (!XGetWindowAttributes(display, children[i], &attributes)) continue;
      if (attributes.c_class == InputOnly) continue;  // shows nothing, covers nothing
      if (attributes.override_redirect) {
        overrides.push_back(children[i]);
        continue;
      }
      Window client = clientBelow(display, children[i], wmState, 0);
      // Without a window manager nothing carries WM_STATE: the top-level is the client.
      resolved.push_back(client != None ? client : children[i]);
    }
    if (children) XFree(children);
  }
  std::vector<Window> stacking = windowListProperty(display, connection_.root(), connection_.atom("_NET_CLIENT_LIST_STACKING"));
  if (!stacking.empty()) {
    // The window manager's list runs bottom to top.
    std::reverse(stacking.begin(), stacking.end());
    resolved = std::move(stacking);
  }
  overrides.insert(overrides.end(), resolved.begin(), resolved.end());
  return overrides;
}

int X11WindowList::layerOf(Window window, bool overrideRedirect) {
  if (overrideRedirect) return kLayerOverride;
  Display* display = connection_.display();
  std::vector<Atom> types = atomListProperty(display, window, connection_.atom("_NET_WM_WINDOW_TYPE"));
  auto hasType = [&](const char* name) { return std::find(types.begin(), types.end(), connection_.atom(name)) != types.end(); };
  if (hasType("_NET_WM_WINDOW_TYPE_DOCK")) return kLayerDock;
  if (hasType("_NET_WM_WINDOW_TYPE_UTILITY")) return kLayerFloating;
  std::vector<Atom> states = atomListProperty(display, window, connection_.atom("_NET_WM_STATE"));
  if (std::find(states.begin(), states.end(), connection_.atom("_NET_WM_STATE_ABOVE")) != states.end()) return kLayerFloating;
  return kLayerNormal;
}

bool X11WindowList::isDesktopElement(Window window) {
  std::vector<Atom> types = atomListProperty(connection_.display(), window, connection_.atom("_NET_WM_WINDOW_TYPE"));
  return std::find(types.begin(), types.end(), connection_.atom("_NET_WM_WINDOW_TYPE_DESKTOP")) != types.end();
}

std::vector<std::pair<unsigned long, pid_t>> X11WindowList::clientPids() {
  std::vector<std::pair<unsigned long, pid_t>> pids;
  if (!connection_.hasXRes()) return pids;
  XResClientIdSpec all{0, XRES_CLIENT_ID_PID_MASK};  // client 0 asks for every client
  long count = 0;
  XResClientIdValue* values = nullptr;
  if (XResQueryClientIds(connection_.display(), 1, &all, &count, &values) != Success) return pids;
  for (long i = 0; i < count; ++i) {
    pid_t pid = XResGetClientPid(&values[i]);
    if (pid > 0) pids.emplace_back(values[i].spec.client, pid);
  }
  XResClientIdsDestroy(count, values);
  std::sort(pids.begin(), pids.end());
  return pids;
}

std::optional<WindowRecord> X11WindowList::record(Window window, const void* attributesData, WindowListScope scope,
                                                  const std::vector<std::pair<unsigned long, pid_t>>& pids) {
  Display* display = connection_.display();
  const XWindowAttributes& attributes = *static_cast<const XWindowAttributes*>(attributesData);
  bool overrideRedirect = attributes.override_redirect;
  bool viewable = attributes.map_state == IsViewable;
  if (scope == WindowListScope::OnScreenWithoutDesktop && (!viewable || isDesktopElement(window))) return std::nullopt;
  WindowRecord record;
  record.number = static_cast<std::int64_t>(window);
  auto client = std::upper_bound(pids.begin(), pids.end(), std::make_pair(static_cast<unsigned long>(window), pid_t{0}),
                                 [](const auto& a, const auto& b) { return a.first < b.first; });
  if (client != pids.begin() && std::prev(client)->first != 0) {
    record.ownerPid = std::prev(client)->second;
  } else if (std::optional<pid_t> pid = ownerPid(window)) {
    record.ownerPid = *pid;
  }
  record.layer = layerOf(window, overrideRedirect);
  int x = 0;
  int y = 0;
  Window child = None;
  if (XTranslateCoordinates(display, window, connection_.root(), 0, 0, &x, &y, &child)) {
    Point topLeft = connection_.rootToTopLeft(Point{static_cast<double>(x), static_cast<double>(y)});
    record.bounds = desktop::Rect{topLeft.x, topLeft.y, static_cast<double>(attributes.width), static_cast<double>(attributes.height)};
  }
  std::optional<long> opacity = cardinalProperty(display, window, connection_.atom("_NET_WM_WINDOW_OPACITY"));
  record.alpha = opacity ? static_cast<double>(static_cast<std::uint32_t>(*opacity)) / 0xffffffffu : 1.0;
  record.name = utf8Property(display, window, connection_.atom("_NET_WM_NAME"), connection_.atom("UTF8_STRING"));
  if (!record.name) record.name = textProperty(display, window, XA_WM_NAME);
  record.onScreen = viewable;
  return record;
}

std::vector<WindowRecord> X11WindowList::windows(WindowListScope scope) {
  std::vector<WindowRecord> list;
  Display* display = connection_.display();
  std::vector<std::pair<unsigned long, pid_t>> pids = clientPids();
  for (Window window : clientsFrontToBack()) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) continue;
    if (std::optional<WindowRecord> r = record(window, &attributes, scope, pids)) list.push_back(*r);
  }
  return list;
}

}  // namespace platform::x11
