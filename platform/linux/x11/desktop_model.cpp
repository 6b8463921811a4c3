#include "desktop_model.h"

#include <X11/Xlib.h>

#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <X11/extensions/XI2.h>
#include <X11/extensions/XRes.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <functional>
#include <iterator>

#include "xcb_reply.h"

namespace platform::x11 {

namespace {

// Every atom the model names, and the window types and states its users read, in one round trip.
constexpr const char* kKnownAtoms[] = {
    "_NET_ACTIVE_WINDOW",          "_NET_CLIENT_LIST_STACKING",  "_NET_FRAME_EXTENTS",
    "_NET_SUPPORTING_WM_CHECK",    "_NET_WM_NAME",               "_NET_WM_PID",
    "_NET_WM_STATE",               "_NET_WM_STATE_ABOVE",        "_NET_WM_STATE_HIDDEN",
    "_NET_WM_WINDOW_OPACITY",      "_NET_WM_WINDOW_TYPE",        "_NET_WM_WINDOW_TYPE_DESKTOP",
    "_NET_WM_WINDOW_TYPE_DOCK",    "_NET_WM_WINDOW_TYPE_UTILITY", "UTF8_STRING",
    "WM_STATE"};

// What a window's record is read from besides its geometry and class.
constexpr const char* kRecordProperties[] = {"_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_WINDOW_OPACITY",
                                             "_NET_WM_NAME",        "WM_NAME",       "_NET_FRAME_EXTENTS",
                                             "_NET_WM_PID"};

// How far below a top-level the client a window manager's frame holds is looked for.
constexpr int kClientSearchDepth = 4;

// A window's frame in the root: the client area grown by the frame's extents.
struct Frame {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  explicit Frame(const WindowState& s)
      : x(s.x - s.extents.left),
        y(s.y - s.extents.top),
        width(s.width + s.extents.left + s.extents.right),
        height(s.height + s.extents.top + s.extents.bottom) {}
  bool intersects(const Frame& other) const {
    return x < other.x + other.width && other.x < x + width && y < other.y + other.height && other.y < y + height;
  }
};

}  // namespace

bool WindowState::has(const std::vector<Atom>& atoms, Atom atom) const {
  return std::find(atoms.begin(), atoms.end(), atom) != atoms.end();
}

DesktopModel::DesktopModel(Display* display, DesktopLink& link)
    : display_(display), link_(link), root_(DefaultRootWindow(display)) {
  constexpr int kCount = static_cast<int>(std::size(kKnownAtoms));
  Atom atoms[kCount] = {};
  if (XInternAtoms(display_, const_cast<char**>(kKnownAtoms), kCount, False, atoms) != 0) {
    for (int i = 0; i < kCount; ++i) atoms_.emplace(kKnownAtoms[i], atoms[i]);
  }
  atoms_.emplace("WM_NAME", XA_WM_NAME);
  // A toolkit that takes its focus events through XInput 2 (GDK does) hears of the root's focus
  // changes as XInput events.
  int opcode = 0;
  int event = 0;
  int error = 0;
  if (XQueryExtension(display_, "XInputExtension", &opcode, &event, &error)) xinputOpcode_ = opcode;
  hasXRes_ = XResQueryExtension(display_, &event, &error);
  // The root's children and their order, its properties, and the focus going to or from the root,
  // PointerRoot or None.
  TrappedErrors trapped(link_);
  link_.selectEvents(root_, SubstructureNotifyMask | PropertyChangeMask | FocusChangeMask);
}

Atom DesktopModel::atom(std::string_view name) {
  if (auto found = atoms_.find(name); found != atoms_.end()) return found->second;
  const std::string key(name);
  const Atom interned = XInternAtom(display_, key.c_str(), False);
  atoms_.emplace(key, interned);
  return interned;
}

void DesktopModel::placeOnTop(Window window, bool overrideRedirect) {
  std::erase(rootOrder_, window);
  rootOrder_.push_back(window);
  RootChild& child = rootChildren_[window];
  child = RootChild{};
  child.overrideRedirect = overrideRedirect;
  childrenUnread_ = true;
}

void DesktopModel::removeRootChild(Window window) {
  std::erase(rootOrder_, window);
  rootChildren_.erase(window);
}

void DesktopModel::restack(Window window, Window above) {
  if (!rootChildren_.contains(window)) return;
  std::erase(rootOrder_, window);
  auto at = rootOrder_.begin();
  if (above != None) {
    at = std::find(rootOrder_.begin(), rootOrder_.end(), above);
    at = at == rootOrder_.end() ? rootOrder_.end() : std::next(at);
  }
  rootOrder_.insert(at, window);
}

void DesktopModel::stale(Window window) {
  if (auto kept = kept_.find(window); kept != kept_.end()) kept->second.fresh = false;
}

// Marks every kept window under the root's child as changed.
void DesktopModel::staleUnder(Window topLevel) {
  for (auto& [window, kept] : kept_) {
    // A window whose top-level is not known yet may lie under this one.
    if (window == topLevel || kept.topLevel == topLevel || kept.topLevel == 0) kept.fresh = false;
  }
}

void DesktopModel::forgetWindow(Window window) {
  kept_.erase(window);
  pids_.erase(window);
  watched_.erase(window);
}

DesktopModel::Changes DesktopModel::handle(const XEvent& event) {
  Changes changes;
  frontmost_.reset();
  switch (event.type) {
    case CreateNotify:
      if (event.xcreatewindow.parent != root_ || !rootRead_) return changes;
      if (!rootChildren_.contains(event.xcreatewindow.window)) {
        placeOnTop(event.xcreatewindow.window, event.xcreatewindow.override_redirect);
      }
      return changes;
    case DestroyNotify: {
      const Window window = event.xdestroywindow.window;
      if (rootChildren_.contains(window)) staleUnder(window);
      removeRootChild(window);
      forgetWindow(window);
      resolutionStale_ = true;
      // The focus reverts from a window that goes, and the window that had it may be this one.
      focus_ = Focus::Stale;
      return changes;
    }
    case ReparentNotify: {
      const Window window = event.xreparent.window;
      if (event.xreparent.parent == root_) {
        if (rootRead_) placeOnTop(window, event.xreparent.override_redirect);
      } else if (rootChildren_.contains(window)) {
        staleUnder(window);
        removeRootChild(window);
      }
      if (auto kept = kept_.find(window); kept != kept_.end()) kept->second = WindowState{};
      resolutionStale_ = true;
      focus_ = Focus::Stale;
      return changes;
    }
    case ConfigureNotify: {
      const Window window = event.xconfigure.window;
      if (window == root_) return changes;
      if (event.xconfigure.event == root_) {
        restack(window, event.xconfigure.above);
        staleUnder(window);
        return changes;
      }
      stale(window);
      return changes;
    }
    case CirculateNotify: {
      const Window window = event.xcirculate.window;
      if (event.xcirculate.event != root_ || !rootChildren_.contains(window)) return changes;
      std::erase(rootOrder_, window);
      if (event.xcirculate.place == PlaceOnTop) {
        rootOrder_.push_back(window);
      } else {
        rootOrder_.insert(rootOrder_.begin(), window);
      }
      return changes;
    }
    case MapNotify:
    case UnmapNotify:
    case GravityNotify: {
      // The window the event is about sits in the same place for these kinds.
      const Window window = event.type == MapNotify     ? event.xmap.window
                            : event.type == UnmapNotify ? event.xunmap.window
                                                        : event.xgravity.window;
      if (rootChildren_.contains(window)) {
        staleUnder(window);
        if (event.type != GravityNotify) resolutionStale_ = true;
      } else {
        stale(window);
      }
      // A window that appears or goes may take or drop the focus without telling anyone else.
      if (event.type != GravityNotify) focus_ = Focus::Stale;
      return changes;
    }
    case PropertyNotify: {
      const XPropertyEvent& e = event.xproperty;
      if (e.window == root_) {
        if (e.atom == atom("_NET_CLIENT_LIST_STACKING")) stackingStale_ = true;
        if (e.atom == atom("_NET_SUPPORTING_WM_CHECK")) wmStale_ = stackingStale_ = true;
        if (e.atom == atom("_NET_ACTIVE_WINDOW")) {
          activeStale_ = true;
          // The window manager moves the focus along with the active window.
          focus_ = Focus::Stale;
          changes.activeWindow = true;
        }
        return changes;
      }
      if (e.atom == atom("WM_STATE")) resolutionStale_ = true;
      for (const char* name : kRecordProperties) {
        if (e.atom == atom(name)) stale(e.window);
      }
      return changes;
    }
    case FocusIn:
    case FocusOut:
      focus_ = Focus::Stale;
      changes.focus = true;
      return changes;
    case GenericEvent:
      if (event.xcookie.extension != xinputOpcode_) return changes;
      if (event.xcookie.evtype != XI_FocusIn && event.xcookie.evtype != XI_FocusOut) return changes;
      focus_ = Focus::Stale;
      changes.focus = true;
      return changes;
    default:
      return changes;
  }
}

// The root's children, bottom first, once; after that only the class of a new one is asked for.
void DesktopModel::readRootChildren() {
  xcb_connection_t* c = XGetXCBConnection(display_);
  if (!rootRead_) {
    Reply<xcb_query_tree_reply_t> tree = takeReply(c, xcb_query_tree_reply, xcb_query_tree(c, root_));
    rootOrder_.clear();
    rootChildren_.clear();
    if (tree) {
      xcb_window_t* ids = xcb_query_tree_children(tree.get());
      rootOrder_.assign(ids, ids + xcb_query_tree_children_length(tree.get()));
    }
    for (Window child : rootOrder_) rootChildren_[child];
    rootRead_ = true;
  }
  if (!childrenUnread_) return;
  childrenUnread_ = false;
  std::vector<Window> unread;
  for (const auto& [window, child] : rootChildren_) {
    if (!child.read) unread.push_back(window);
  }
  if (unread.empty()) return;
  TrappedErrors trapped(link_);
  std::vector<xcb_get_window_attributes_cookie_t> cookies;
  cookies.reserve(unread.size());
  for (Window window : unread) {
    if (!link_.ownsWindow(window)) link_.selectEvents(window, PropertyChangeMask);
    cookies.push_back(xcb_get_window_attributes(c, window));
  }
  for (std::size_t i = 0; i < unread.size(); ++i) {
    Reply<xcb_get_window_attributes_reply_t> attributes = takeReply(c, xcb_get_window_attributes_reply, cookies[i]);
    auto child = rootChildren_.find(unread[i]);
    if (child == rootChildren_.end()) continue;
    child->second.read = true;
    // A window gone meanwhile is left out until its end is heard of.
    child->second.inputOnly = !attributes || attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY;
    if (attributes) child->second.overrideRedirect = attributes->override_redirect;
  }
}

void DesktopModel::readStacking() {
  if (!stackingStale_) return;
  stackingStale_ = false;
  xcb_connection_t* c = XGetXCBConnection(display_);
  xcb_get_property_cookie_t cookie =
      xcb_get_property(c, 0, root_, atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW, 0, 4096);
  Reply<xcb_get_property_reply_t> reply = takeReply(c, xcb_get_property_reply, cookie);
  stacking_.clear();
  if (!reply || reply->type != XCB_ATOM_WINDOW || reply->format != 32) return;
  const auto* ids = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
  const int count = xcb_get_property_value_length(reply.get()) / 4;
  for (int i = 0; i < count; ++i) {
    if (ids[i] != 0) stacking_.push_back(ids[i]);
  }
}

// Without a window manager's list: each top-level resolved to the deepest window below it that
// carries WM_STATE (the client a frame holds), looked for top child first, a few levels down; a
// top-level without one is the client itself. One round of requests per level, and only for the
// top-levels not resolved since the last change of the tree.
void DesktopModel::resolveClients() {
  if (resolutionStale_) {
    for (auto& [window, child] : rootChildren_) child.resolved = false;
    resolutionStale_ = false;
  }
  std::vector<Window> topLevels;
  for (const auto& [window, child] : rootChildren_) {
    if (child.read && !child.resolved && !child.inputOnly && !child.overrideRedirect) topLevels.push_back(window);
  }
  if (topLevels.empty()) return;
  xcb_connection_t* c = XGetXCBConnection(display_);
  const xcb_atom_t wmState = atom("WM_STATE");
  struct Node {
    bool hasState = false;
    std::vector<Window> children;  // top first
  };
  std::unordered_map<Window, Node> nodes;
  std::vector<Window> level = topLevels;
  for (int depth = 0; depth <= kClientSearchDepth && !level.empty(); ++depth) {
    std::vector<xcb_get_property_cookie_t> stateCookies;
    std::vector<xcb_query_tree_cookie_t> treeCookies;
    for (Window w : level) {
      stateCookies.push_back(xcb_get_property(c, 0, w, wmState, XCB_GET_PROPERTY_TYPE_ANY, 0, 0));
      treeCookies.push_back(xcb_query_tree(c, w));
    }
    std::vector<Window> next;
    for (std::size_t i = 0; i < level.size(); ++i) {
      Node& node = nodes[level[i]];
      Reply<xcb_get_property_reply_t> state = takeReply(c, xcb_get_property_reply, stateCookies[i]);
      Reply<xcb_query_tree_reply_t> tree = takeReply(c, xcb_query_tree_reply, treeCookies[i]);
      node.hasState = state && state->type != XCB_NONE;
      if (node.hasState || !tree || depth == kClientSearchDepth) continue;
      xcb_window_t* ids = xcb_query_tree_children(tree.get());
      for (int k = xcb_query_tree_children_length(tree.get()); k-- > 0;) {
        node.children.push_back(ids[k]);
        next.push_back(ids[k]);
      }
    }
    level = std::move(next);
  }
  std::function<Window(Window)> clientBelow = [&](Window w) -> Window {
    const Node& node = nodes[w];
    if (node.hasState) return w;
    for (Window child : node.children) {
      if (Window found = clientBelow(child); found != None) return found;
    }
    return None;
  };
  for (Window top : topLevels) {
    const Window client = clientBelow(top);
    RootChild& child = rootChildren_[top];
    // Without a window manager nothing carries WM_STATE: the top-level is the client.
    child.client = client != None ? client : top;
    child.resolved = true;
    if (child.client != top) kept_[child.client].topLevel = top;
  }
}

const std::vector<Window>& DesktopModel::clientsBottomToTop() {
  readRootChildren();
  readStacking();
  if (!stacking_.empty()) return stacking_;
  resolveClients();
  clients_.clear();
  for (Window window : rootOrder_) {
    const RootChild& child = rootChildren_[window];
    if (child.overrideRedirect || child.inputOnly || !child.resolved) continue;
    clients_.push_back(child.client);
  }
  return clients_;
}

std::optional<std::size_t> DesktopModel::stackingIndex(Window client) {
  if (client == 0) return std::nullopt;
  const std::vector<Window>& order = clientsBottomToTop();
  auto it = std::find(order.begin(), order.end(), client);
  if (it == order.end()) return std::nullopt;
  return static_cast<std::size_t>(it - order.begin());
}

std::vector<std::string> DesktopModel::limits() {
  if (!windowManager()) return {"no_window_manager"};
  std::vector<std::string> found;
  if (!stackingFromWindowManager()) found.push_back("no_stacking_list");
  if (!announcesActiveWindow()) found.push_back("no_active_window");
  return found;
}

bool DesktopModel::coveredFromAbove(Window client) {
  const std::optional<std::size_t> index = stackingIndex(client);
  if (!index) return false;
  const std::vector<Window>& order = clientsBottomToTop();
  const std::span<const Window> fromClient(order.begin() + static_cast<std::ptrdiff_t>(*index), order.end());
  refresh(fromClient);
  const Frame own(state(client));
  const Atom hidden = atom("_NET_WM_STATE_HIDDEN");
  for (Window window : fromClient.subspan(1)) {
    const WindowState& above = state(window);
    if (above.gone || above.overrideRedirect || !above.viewable || above.has(above.states, hidden)) continue;
    if (Frame(above).intersects(own)) return true;
  }
  return false;
}

std::vector<Window> DesktopModel::overrideRedirectBottomToTop() {
  readRootChildren();
  std::vector<Window> windows;
  for (Window window : rootOrder_) {
    const RootChild& child = rootChildren_[window];
    if (child.overrideRedirect && !child.inputOnly) windows.push_back(window);
  }
  return windows;
}

bool DesktopModel::stackingFromWindowManager() {
  readStacking();
  return !stacking_.empty();
}

}  // namespace platform::x11
