#include "x_desktop.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>

#include <algorithm>

#include "platform/clock.h"
#include "properties.h"

namespace platform::gtk {

namespace {

// What this connection asks to hear of a foreign client window: its moves, maps and property
// changes, and for the window holding the focus, the focus leaving it.
constexpr long kClientEvents = StructureNotifyMask | PropertyChangeMask;
constexpr long kFocusEvents = StructureNotifyMask | FocusChangeMask;
// A focus that moves between reading it and asking to hear of its leaving is read again.
constexpr int kFocusReads = 3;

GdkFilterReturn filterEvent(GdkXEvent* xevent, GdkEvent*, gpointer desktop) {
  static_cast<XDesktop*>(desktop)->handle(*static_cast<XEvent*>(xevent));
  return GDK_FILTER_CONTINUE;
}

}  // namespace

bool Frame::intersects(const Frame& other) const {
  return x < other.x + other.width && other.x < x + width && y < other.y + other.height &&
         other.y < y + height;
}

void XDesktop::start() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) {
    limit_ = "no_display";
    return;
  }
  if (!GDK_IS_X11_DISPLAY(display)) {
    limit_ = "not_x11";
    return;
  }
  gdkDisplay_ = display;
  display_ = gdk_x11_display_get_xdisplay(display);
  root_ = DefaultRootWindow(display_);
  int event = 0;
  int error = 0;
  hasXRes_ = XResQueryExtension(display_, &event, &error);

  netActiveWindow_ = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
  netClientListStacking_ = XInternAtom(display_, "_NET_CLIENT_LIST_STACKING", False);
  netSupportingWmCheck_ = XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False);
  netFrameExtents_ = XInternAtom(display_, "_NET_FRAME_EXTENTS", False);
  netWmState_ = XInternAtom(display_, "_NET_WM_STATE", False);
  netWmStateHidden_ = XInternAtom(display_, "_NET_WM_STATE_HIDDEN", False);
  netWmPid_ = XInternAtom(display_, "_NET_WM_PID", False);

  // Through GDK, so that GDK's own later changes to the root's event mask keep these.
  GdkWindow* root = gdk_screen_get_root_window(gdk_display_get_default_screen(display));
  gdk_window_set_events(root, static_cast<GdkEventMask>(gdk_window_get_events(root) | GDK_PROPERTY_CHANGE_MASK |
                                                        GDK_SUBSTRUCTURE_MASK));
  gdk_window_add_filter(nullptr, &filterEvent, this);
}

std::vector<std::string> XDesktop::limits() {
  if (!following()) return {limit_};
  std::vector<std::string> found;
  stacking();
  if (!windowManager_) return {"no_window_manager"};
  if (!stackingFromWm_) found.push_back("no_stacking_list");
  if (!x11::hasProperty(display_, root_, netActiveWindow_)) found.push_back("no_active_window");
  return found;
}

unsigned long XDesktop::requestsSent() const { return display_ ? NextRequest(display_) - 1 : 0; }

void XDesktop::handle(const XEvent& event) {
  ++eventsSeen_;
  switch (event.type) {
    case PropertyNotify: {
      const XPropertyEvent& e = event.xproperty;
      if (e.window == root_) {
        if (e.atom == netClientListStacking_) stackingDirty_ = true;
        if (e.atom == netSupportingWmCheck_) wmDirty_ = stackingDirty_ = true;
        if (e.atom == netActiveWindow_) {
          activeDirty_ = focusDirty_ = true;
          if (onActivation_) onActivation_();
        }
        return;
      }
      if (e.atom == netWmState_ || e.atom == netFrameExtents_) {
        if (auto it = clients_.find(e.window); it != clients_.end()) it->second.read = false;
      }
      return;
    }
    case ConfigureNotify:
    case MapNotify:
    case UnmapNotify:
    case ReparentNotify:
    case CirculateNotify: {
      // xany.window is the window the event is about for these kinds, the root's child for the
      // root's own substructure events.
      const XWindow window = event.type == ConfigureNotify ? event.xconfigure.window
                            : event.type == MapNotify     ? event.xmap.window
                            : event.type == UnmapNotify   ? event.xunmap.window
                            : event.type == ReparentNotify ? event.xreparent.window
                                                           : event.xcirculate.window;
      if (auto it = clients_.find(window); it != clients_.end()) {
        it->second.read = false;
        if (event.type == ReparentNotify) it->second.topAncestor = 0;
      }
      // Without the window manager's list the order is the root's, which these change.
      if (!stackingFromWm_) stackingDirty_ = true;
      // A window that appears or goes may take or drop the focus without telling anyone else.
      if (event.type != ConfigureNotify) focusDirty_ = true;
      return;
    }
    case DestroyNotify:
      clients_.erase(event.xdestroywindow.window);
      pids_.erase(event.xdestroywindow.window);
      focusDirty_ = true;
      if (!stackingFromWm_) stackingDirty_ = true;
      return;
    case FocusIn:
    case FocusOut:
      focusDirty_ = true;
      if (onFocus_) onFocus_();
      return;
    default:
      return;
  }
}

bool XDesktop::isHostWindow(XWindow window) const {
  return gdk_x11_window_lookup_for_display(gdkDisplay_, window) != nullptr;
}

void XDesktop::watch(XWindow window, long mask) {
  // The host's own windows already report all of this to GDK.
  if (isHostWindow(window)) return;
  Client& c = clients_[window];
  if ((c.selectedMask & mask) == mask) return;
  c.selectedMask |= mask;
  gdk_x11_display_error_trap_push(gdkDisplay_);
  XSelectInput(display_, window, c.selectedMask);
  gdk_x11_display_error_trap_pop_ignored(gdkDisplay_);
}

XDesktop::Client& XDesktop::client(XWindow window) {
  Client& c = clients_[window];
  if (!c.read) readClient(window, c);
  return c;
}

void XDesktop::readClient(XWindow window, Client& c) {
  c.read = true;
  c.viewable = false;
  gdk_x11_display_error_trap_push(gdkDisplay_);
  XWindowAttributes attributes{};
  XWindow child = 0;
  int x = 0;
  int y = 0;
  const bool alive = XGetWindowAttributes(display_, window, &attributes) != 0 &&
                     XTranslateCoordinates(display_, window, root_, 0, 0, &x, &y, &child) != 0;
  std::vector<long> extents;
  bool hidden = false;
  if (alive) {
    extents = x11::cardinalListProperty(display_, window, netFrameExtents_);
    const std::vector<Atom> states = x11::atomListProperty(display_, window, netWmState_);
    hidden = std::find(states.begin(), states.end(), netWmStateHidden_) != states.end();
  }
  gdk_x11_display_error_trap_pop_ignored(gdkDisplay_);
  if (!alive) return;
  // The frame's extents, left, right, top and bottom, where a window manager draws one.
  const long left = extents.size() == 4 ? extents[0] : 0;
  const long right = extents.size() == 4 ? extents[1] : 0;
  const long top = extents.size() == 4 ? extents[2] : 0;
  const long bottom = extents.size() == 4 ? extents[3] : 0;
  c.frame = Frame{static_cast<int>(x - left), static_cast<int>(y - top),
                  static_cast<int>(attributes.width + left + right), static_cast<int>(attributes.height + top + bottom)};
  c.viewable = attributes.map_state == IsViewable;
  c.overrideRedirect = attributes.override_redirect != 0;
  c.hidden = hidden;
}

bool XDesktop::visible(XWindow window) {
  const Client& c = client(window);
  return c.viewable && !c.hidden;
}

void XDesktop::readStacking() {
  stackingDirty_ = false;
  if (wmDirty_) {
    wmDirty_ = false;
    windowManager_ = x11::hasProperty(display_, root_, netSupportingWmCheck_);
  }
  stackingFromWm_ = windowManager_ && x11::hasProperty(display_, root_, netClientListStacking_);
  if (stackingFromWm_) {
    stacking_ = x11::windowListProperty(display_, root_, netClientListStacking_);
  } else {
    XWindow rootReturn = 0;
    XWindow parent = 0;
    XWindow* children = nullptr;
    unsigned int count = 0;
    stacking_.clear();
    if (XQueryTree(display_, root_, &rootReturn, &parent, &children, &count) != 0 && children) {
      stacking_.assign(children, children + count);
    }
    if (children) XFree(children);
  }
  stacking_.erase(std::remove(stacking_.begin(), stacking_.end(), XWindow{0}), stacking_.end());
  for (XWindow window : stacking_) watch(window, kClientEvents);
}

const std::vector<XWindow>& XDesktop::stacking() {
  if (following() && stackingDirty_) readStacking();
  return stacking_;
}

XWindow XDesktop::topAncestor(XWindow window) {
  Client& c = clients_[window];
  if (c.topAncestor != 0) return c.topAncestor;
  XWindow current = window;
  gdk_x11_display_error_trap_push(gdkDisplay_);
  for (;;) {
    XWindow rootReturn = 0;
    XWindow parent = 0;
    XWindow* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display_, current, &rootReturn, &parent, &children, &count) == 0) break;
    if (children) XFree(children);
    if (parent == 0 || parent == root_) break;
    current = parent;
  }
  gdk_x11_display_error_trap_pop_ignored(gdkDisplay_);
  c.topAncestor = current;
  return current;
}

std::optional<std::size_t> XDesktop::stackingIndex(XWindow hostWindow) {
  if (!following() || hostWindow == 0) return std::nullopt;
  const std::vector<XWindow>& order = stacking();
  const XWindow entry = stackingFromWm_ ? hostWindow : topAncestor(hostWindow);
  auto it = std::find(order.begin(), order.end(), entry);
  if (it == order.end()) return std::nullopt;
  return static_cast<std::size_t>(it - order.begin());
}

bool XDesktop::covered(XWindow hostWindow) {
  const std::optional<std::size_t> index = stackingIndex(hostWindow);
  if (!index) return false;
  const std::vector<XWindow>& order = stacking_;
  const Frame own = client(order[*index]).frame;
  for (std::size_t i = *index + 1; i < order.size(); ++i) {
    // Menus, tooltips and overlays are nobody's client: they cover for a moment, or by design.
    const Client& above = client(order[i]);
    if (above.overrideRedirect || !above.viewable || above.hidden) continue;
    if (above.frame.intersects(own)) return true;
  }
  return false;
}

XWindow XDesktop::activeWindow() {
  if (!following()) return 0;
  if (activeDirty_) {
    activeDirty_ = false;
    active_ = x11::windowProperty(display_, root_, netActiveWindow_).value_or(0);
  }
  return active_;
}

std::optional<pid_t> XDesktop::ownerPid(XWindow window) {
  if (isHostWindow(window)) return getpid();
  if (auto it = pids_.find(window); it != pids_.end()) return it->second;
  gdk_x11_display_error_trap_push(gdkDisplay_);
  std::optional<pid_t> pid = x11::windowOwnerPid(display_, window, hasXRes_, netWmPid_);
  gdk_x11_display_error_trap_pop_ignored(gdkDisplay_);
  if (pid) pids_[window] = *pid;
  return pid;
}

void XDesktop::readFocus() {
  focusPid_ = 0;
  focusFollowed_ = false;
  for (int attempt = 0; attempt < kFocusReads; ++attempt) {
    XWindow focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    if (focus == None) return;
    if (focus == PointerRoot) {
      // The focus follows the pointer: the root's child under it has it. Nothing tells us when the
      // pointer moves on, so this is read at each question.
      XWindow rootReturn = 0;
      XWindow child = 0;
      int rx = 0, ry = 0, wx = 0, wy = 0;
      unsigned int mask = 0;
      if (XQueryPointer(display_, root_, &rootReturn, &child, &rx, &ry, &wx, &wy, &mask) && child != 0) {
        focusPid_ = ownerPid(child).value_or(0);
      }
      return;
    }
    // Asked to hear of the focus leaving first, then read again: a focus that moved in between is
    // not trusted.
    watch(focus, kFocusEvents);
    XWindow again = 0;
    XGetInputFocus(display_, &again, &revert);
    if (again != focus) continue;
    focusPid_ = ownerPid(focus).value_or(0);
    focusDirty_ = false;
    focusFollowed_ = true;
    return;
  }
}

pid_t XDesktop::frontmostPid() {
  if (!following()) return 0;
  if (focusDirty_) readFocus();
  if (focusPid_ > 0) return focusPid_;
  const XWindow active = activeWindow();
  if (active == 0) return 0;
  return ownerPid(active).value_or(0);
}

namespace {

struct MapWanted {
  XWindow window;
  bool seen = false;
};

// Looks at each queued event and takes none.
Bool noteMapped(Display*, XEvent* event, XPointer arg) {
  auto* wanted = reinterpret_cast<MapWanted*>(arg);
  if (event->type == MapNotify && event->xmap.window == wanted->window) wanted->seen = true;
  return False;
}

}  // namespace

bool XDesktop::awaitMapped(XWindow window, double timeoutSeconds) {
  if (!following() || window == 0) return false;
  const double deadline = platform::uptimeSeconds() + timeoutSeconds;
  XFlush(display_);
  MapWanted wanted{window};
  for (;;) {
    XEvent unused;
    XEventsQueued(display_, QueuedAfterReading);
    XCheckIfEvent(display_, &unused, &noteMapped, reinterpret_cast<XPointer>(&wanted));
    if (wanted.seen) return true;
    const double left = deadline - platform::uptimeSeconds();
    if (left <= 0) return false;
    pollfd fd{ConnectionNumber(display_), POLLIN, 0};
    ::poll(&fd, 1, static_cast<int>(left * 1000) + 1);
  }
}

}  // namespace platform::gtk
