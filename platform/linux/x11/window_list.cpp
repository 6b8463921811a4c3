#include "window_list.h"

#include <X11/Xlib.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/Xlib-xcb.h>
#include <X11/extensions/XRes.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>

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

// What a listed window's record is read from: its position, size and map state, and these
// properties. Our own windows are left alone: their masks are their panels'.
constexpr long kClientEvents = StructureNotifyMask | PropertyChangeMask;
constexpr const char* kRecordProperties[] = {"_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_WINDOW_OPACITY",
                                             "_NET_WM_NAME", "WM_NAME", "_NET_FRAME_EXTENTS", "_NET_WM_PID"};

// How far below a top-level the client a window manager's frame holds is looked for.
constexpr int kClientSearchDepth = 4;
// WM_NAME is read up to this many 32-bit units, as Xlib's XGetTextProperty reads it whole.
constexpr std::uint32_t kTextLongs = 4096;

// A reply that is freed when it goes.
template <typename T>
struct Reply {
  explicit Reply(T* reply) : value(reply) {}
  ~Reply() { std::free(value); }
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  explicit operator bool() const { return value != nullptr; }
  T* operator->() const { return value; }
  T* get() const { return value; }
  T* value;
};

std::vector<std::uint32_t> items32(xcb_get_property_reply_t* reply, xcb_atom_t type) {
  if (!reply || reply->type != type || reply->format != 32) return {};
  const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
  return std::vector<std::uint32_t>(values, values + xcb_get_property_value_length(reply) / 4);
}

std::vector<Window> windowItems(xcb_get_property_reply_t* reply) {
  std::vector<std::uint32_t> items = items32(reply, XCB_ATOM_WINDOW);
  return std::vector<Window>(items.begin(), items.end());
}

std::vector<Atom> atomItems(xcb_get_property_reply_t* reply) {
  std::vector<std::uint32_t> items = items32(reply, XCB_ATOM_ATOM);
  return std::vector<Atom>(items.begin(), items.end());
}

std::optional<std::uint32_t> firstCardinal(xcb_get_property_reply_t* reply) {
  std::vector<std::uint32_t> items = items32(reply, XCB_ATOM_CARDINAL);
  if (items.empty()) return std::nullopt;
  return items.front();
}

// _NET_FRAME_EXTENTS: left, right, top, bottom. No frame without a window manager.
desktop::Insets frameInsets(xcb_get_property_reply_t* reply) {
  std::vector<std::uint32_t> items = items32(reply, XCB_ATOM_CARDINAL);
  if (items.size() < 4) return desktop::Insets{};
  return desktop::Insets{static_cast<double>(items[0]), static_cast<double>(items[2]), static_cast<double>(items[1]),
                         static_cast<double>(items[3])};
}

bool contains(const std::vector<Atom>& atoms, Atom atom) { return std::find(atoms.begin(), atoms.end(), atom) != atoms.end(); }

std::optional<std::string> utf8Text(xcb_get_property_reply_t* reply, xcb_atom_t utf8) {
  if (!reply || reply->type != utf8 || reply->format != 8) return std::nullopt;
  return std::string(static_cast<const char*>(xcb_get_property_value(reply)),
                     static_cast<std::size_t>(xcb_get_property_value_length(reply)));
}

}  // namespace

X11WindowList::X11WindowList(Connection& connection) : connection_(connection) {
  // Asked for before anything is read, so that no change between the reading and the asking
  // goes unheard.
  connection_.watchWindow(connection_.root(), SubstructureNotifyMask | PropertyChangeMask);
  observer_ = connection_.addObserver([this](XEvent& event) { observe(event); });
}

X11WindowList::~X11WindowList() { connection_.removeObserver(observer_); }

std::optional<pid_t> X11WindowList::ownerPid(Window window) {
  if (auto known = pids_.find(window); known != pids_.end()) return known->second;
  std::optional<pid_t> pid =
      windowOwnerPid(connection_.display(), window, connection_.hasXRes(), connection_.atom("_NET_WM_PID"));
  // Kept only for windows whose end we hear of, so that a reused id is never answered wrongly.
  if (pid && (kept_.contains(window) || rootChildren_.contains(window))) pids_[window] = *pid;
  return pid;
}

void X11WindowList::placeOnTop(Window window, bool overrideRedirect) {
  std::erase(rootOrder_, window);
  rootOrder_.push_back(window);
  RootChild& child = rootChildren_[window];
  child = RootChild{};
  child.overrideRedirect = overrideRedirect;
}

void X11WindowList::removeRootChild(Window window) {
  std::erase(rootOrder_, window);
  rootChildren_.erase(window);
}

void X11WindowList::restack(Window window, Window above) {
  if (!rootChildren_.contains(window)) return;
  std::erase(rootOrder_, window);
  auto at = rootOrder_.begin();
  if (above != None) {
    at = std::find(rootOrder_.begin(), rootOrder_.end(), above);
    at = at == rootOrder_.end() ? rootOrder_.end() : std::next(at);
  }
  rootOrder_.insert(at, window);
}

void X11WindowList::stale(Window window) {
  if (auto kept = kept_.find(window); kept != kept_.end()) kept->second.fresh = false;
}

void X11WindowList::staleUnder(Window topLevel) {
  for (auto& [window, kept] : kept_) {
    // A window whose top-level is not known yet may lie under this one.
    if (window == topLevel || kept.topLevel == topLevel || kept.topLevel == 0) kept.fresh = false;
  }
}

void X11WindowList::observe(const XEvent& event) {
  Window root = connection_.root();
  switch (event.type) {
    case CreateNotify:
      if (event.xcreatewindow.parent != root || !rootRead_) return;
      if (!rootChildren_.contains(event.xcreatewindow.window)) {
        placeOnTop(event.xcreatewindow.window, event.xcreatewindow.override_redirect);
      }
      return;
    case DestroyNotify: {
      Window window = event.xdestroywindow.window;
      if (rootChildren_.contains(window)) staleUnder(window);
      removeRootChild(window);
      kept_.erase(window);
      pids_.erase(window);
      resolutionStale_ = true;
      return;
    }
    case ReparentNotify: {
      Window window = event.xreparent.window;
      if (event.xreparent.parent == root) {
        if (rootRead_) placeOnTop(window, event.xreparent.override_redirect);
      } else if (rootChildren_.contains(window)) {
        staleUnder(window);
        removeRootChild(window);
      }
      if (auto kept = kept_.find(window); kept != kept_.end()) kept->second = Kept{};
      resolutionStale_ = true;
      return;
    }
    case ConfigureNotify: {
      Window window = event.xconfigure.window;
      if (event.xconfigure.event == root && window != root) {
        restack(window, event.xconfigure.above);
        staleUnder(window);
        return;
      }
      stale(window);
      return;
    }
    case CirculateNotify: {
      Window window = event.xcirculate.window;
      if (event.xcirculate.event == root && rootChildren_.contains(window)) {
        std::erase(rootOrder_, window);
        if (event.xcirculate.place == PlaceOnTop) {
          rootOrder_.push_back(window);
        } else {
          rootOrder_.insert(rootOrder_.begin(), window);
        }
      }
      return;
    }
    case MapNotify:
    case UnmapNotify:
    case GravityNotify: {
      // The window the event is about sits in the same place for these kinds.
      Window window = event.type == MapNotify     ? event.xmap.window
                      : event.type == UnmapNotify ? event.xunmap.window
                                                  : event.xgravity.window;
      if (rootChildren_.contains(window)) {
        staleUnder(window);
        if (event.type != GravityNotify) resolutionStale_ = true;
      } else {
        stale(window);
      }
      return;
    }
    case PropertyNotify: {
      const XPropertyEvent& e = event.xproperty;
      if (e.window == root) {
        if (e.atom == connection_.atom("_NET_CLIENT_LIST_STACKING")) stackingStale_ = true;
        return;
      }
      if (e.atom == connection_.atom("WM_STATE")) resolutionStale_ = true;
      for (const char* name : kRecordProperties) {
        if (e.atom == connection_.atom(name)) stale(e.window);
      }
      return;
    }
    default:
      return;
  }
}

int X11WindowList::layerOf(const Kept& kept) {
  if (kept.overrideRedirect) return kLayerOverride;
  if (contains(kept.types, connection_.atom("_NET_WM_WINDOW_TYPE_DOCK"))) return kLayerDock;
  if (contains(kept.types, connection_.atom("_NET_WM_WINDOW_TYPE_UTILITY"))) return kLayerFloating;
  if (contains(kept.states, connection_.atom("_NET_WM_STATE_ABOVE"))) return kLayerFloating;
  return kLayerNormal;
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

// WM_NAME in whatever encoding the client chose (STRING, COMPOUND_TEXT, UTF8_STRING), turned into
// UTF-8 by Xlib's own conversion.
std::optional<std::string> X11WindowList::legacyText(xcb_get_property_reply_t* reply) {
  if (!reply || reply->type == XCB_NONE || reply->format == 0) return std::nullopt;
  const auto* data = static_cast<const unsigned char*>(xcb_get_property_value(reply));
  int length = xcb_get_property_value_length(reply);
  std::vector<unsigned char> bytes(data, data + length);
  bytes.push_back(0);
  XTextProperty value{};
  value.value = bytes.data();
  value.encoding = reply->type;
  value.format = reply->format;
  value.nitems = static_cast<unsigned long>(length) / (reply->format / 8);
  std::optional<std::string> text;
  char** list = nullptr;
  int count = 0;
  if (Xutf8TextPropertyToTextList(connection_.display(), &value, &list, &count) >= Success && list && count > 0) {
    text = std::string(list[0]);
  }
  if (list) XFreeStringList(list);
  return text;
}

// The root's children, bottom first, once; after that only the class of a new one is asked for.
void X11WindowList::readRootChildren() {
  xcb_connection_t* c = XGetXCBConnection(connection_.display());
  if (!rootRead_) {
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, connection_.root()), nullptr));
    rootOrder_.clear();
    rootChildren_.clear();
    if (tree) {
      xcb_window_t* ids = xcb_query_tree_children(tree.get());
      rootOrder_.assign(ids, ids + xcb_query_tree_children_length(tree.get()));
    }
    for (Window child : rootOrder_) rootChildren_[child];
    rootRead_ = true;
  }
  std::vector<Window> unread;
  for (const auto& [window, child] : rootChildren_) {
    if (!child.read) unread.push_back(window);
  }
  std::vector<xcb_get_window_attributes_cookie_t> cookies;
  for (Window window : unread) {
    if (!connection_.ownsWindow(window)) connection_.watchWindow(window, PropertyChangeMask);
    cookies.push_back(xcb_get_window_attributes(c, window));
  }
  for (std::size_t i = 0; i < unread.size(); ++i) {
    Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(c, cookies[i], nullptr));
    auto child = rootChildren_.find(unread[i]);
    if (child == rootChildren_.end()) continue;
    child->second.read = true;
    // A window gone meanwhile is left out until its end is heard of.
    child->second.inputOnly = !attributes || attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY;
    if (attributes) child->second.overrideRedirect = attributes->override_redirect;
  }
}

void X11WindowList::readStacking() {
  if (!stackingStale_) return;
  stackingStale_ = false;
  xcb_connection_t* c = XGetXCBConnection(connection_.display());
  xcb_get_property_cookie_t cookie =
      xcb_get_property(c, 0, connection_.root(), connection_.atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW, 0, 4096);
  Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, nullptr));
  stacking_ = windowItems(reply.get());
}

// Without a window manager's list: each top-level resolved to the deepest window below it that
// carries WM_STATE (the client a frame holds), looked for top child first, a few levels down; a
// top-level without one is the client itself. One round of requests per level, and only for the
// top-levels not resolved since the last change of the tree.
void X11WindowList::resolveClients() {
  if (resolutionStale_) {
    for (auto& [window, child] : rootChildren_) child.resolved = false;
    resolutionStale_ = false;
  }
  std::vector<Window> topLevels;
  for (const auto& [window, child] : rootChildren_) {
    if (child.read && !child.resolved && !child.inputOnly && !child.overrideRedirect) topLevels.push_back(window);
  }
  if (topLevels.empty()) return;
  xcb_connection_t* c = XGetXCBConnection(connection_.display());
  xcb_atom_t wmState = connection_.atom("WM_STATE");
  struct Node {
    bool hasState = false;
    std::vector<Window> children;  // top first
  };
  std::map<Window, Node> nodes;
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
      Reply<xcb_get_property_reply_t> state(xcb_get_property_reply(c, stateCookies[i], nullptr));
      Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, treeCookies[i], nullptr));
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
    Window client = clientBelow(top);
    RootChild& child = rootChildren_[top];
    // Without a window manager nothing carries WM_STATE: the top-level is the client.
    child.client = client != None ? client : top;
    child.resolved = true;
    if (child.client != top) kept_[child.client].topLevel = top;
  }
}

std::vector<Window> X11WindowList::listFrontToBack() {
  readRootChildren();
  readStacking();
  std::vector<Window> list;
  for (auto it = rootOrder_.rbegin(); it != rootOrder_.rend(); ++it) {
    const RootChild& child = rootChildren_[*it];
    if (child.overrideRedirect && !child.inputOnly) list.push_back(*it);
  }
  // The window manager's list runs bottom to top.
  if (!stacking_.empty()) {
    list.insert(list.end(), stacking_.rbegin(), stacking_.rend());
    return list;
  }
  resolveClients();
  for (auto it = rootOrder_.rbegin(); it != rootOrder_.rend(); ++it) {
    const RootChild& child = rootChildren_[*it];
    if (child.overrideRedirect || child.inputOnly || !child.resolved) continue;
    list.push_back(child.client);
  }
  return list;
}

// The root's child that holds each window, walking up the tree one round of requests per level
// for all windows at once.
void X11WindowList::findTopLevels(const std::vector<Window>& windows) {
  xcb_connection_t* c = XGetXCBConnection(connection_.display());
  std::map<Window, Window> climbing;  // window asked about -> the ancestor reached so far
  for (Window window : windows) {
    Kept& kept = kept_[window];
    if (kept.topLevel != 0) continue;
    if (rootChildren_.contains(window)) {
      kept.topLevel = window;
      continue;
    }
    climbing[window] = window;
  }
  for (int depth = 0; depth <= kClientSearchDepth && !climbing.empty(); ++depth) {
    std::vector<std::pair<Window, xcb_query_tree_cookie_t>> cookies;
    for (const auto& [window, at] : climbing) cookies.emplace_back(window, xcb_query_tree(c, at));
    for (const auto& [window, cookie] : cookies) {
      Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, cookie, nullptr));
      if (!tree || tree->parent == None) {
        climbing.erase(window);  // gone: its end is heard of
        continue;
      }
      if (tree->parent == connection_.root()) {
        kept_[window].topLevel = climbing[window];
        climbing.erase(window);
        continue;
      }
      climbing[window] = tree->parent;
    }
  }
}

void X11WindowList::readRecords(const std::vector<Window>& windows) {
  std::vector<Window> stale;
  for (Window window : windows) {
    if (!kept_[window].fresh) stale.push_back(window);
  }
  if (stale.empty()) return;
  // Asked to hear of changes first, then read: a change in between is heard of and read again.
  for (Window window : stale) {
    if (connection_.ownsWindow(window)) continue;
    connection_.watchWindow(window, rootChildren_.contains(window) ? PropertyChangeMask : kClientEvents);
  }
  findTopLevels(stale);
  xcb_connection_t* c = XGetXCBConnection(connection_.display());
  struct Cookies {
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_geometry_cookie_t geometry;
    xcb_translate_coordinates_cookie_t origin;
    xcb_get_property_cookie_t types;
    xcb_get_property_cookie_t states;
    xcb_get_property_cookie_t opacity;
    xcb_get_property_cookie_t utf8Name;
    xcb_get_property_cookie_t name;
    xcb_get_property_cookie_t extents;
  };
  xcb_atom_t utf8 = connection_.atom("UTF8_STRING");
  xcb_atom_t typeAtom = connection_.atom("_NET_WM_WINDOW_TYPE");
  xcb_atom_t stateAtom = connection_.atom("_NET_WM_STATE");
  xcb_atom_t opacityAtom = connection_.atom("_NET_WM_WINDOW_OPACITY");
  xcb_atom_t nameAtom = connection_.atom("_NET_WM_NAME");
  xcb_atom_t extentsAtom = connection_.atom("_NET_FRAME_EXTENTS");
  std::vector<Cookies> cookies;
  cookies.reserve(stale.size());
  for (Window w : stale) {
    cookies.push_back(Cookies{
        xcb_get_window_attributes(c, w),
        xcb_get_geometry(c, w),
        xcb_translate_coordinates(c, w, connection_.root(), 0, 0),
        xcb_get_property(c, 0, w, typeAtom, XCB_ATOM_ATOM, 0, 4096),
        xcb_get_property(c, 0, w, stateAtom, XCB_ATOM_ATOM, 0, 4096),
        xcb_get_property(c, 0, w, opacityAtom, XCB_ATOM_CARDINAL, 0, 4096),
        xcb_get_property(c, 0, w, nameAtom, utf8, 0, 1024),
        xcb_get_property(c, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, kTextLongs),
        xcb_get_property(c, 0, w, extentsAtom, XCB_ATOM_CARDINAL, 0, 4),
    });
  }
  bool pidsWanted = false;
  for (std::size_t i = 0; i < stale.size(); ++i) {
    Kept& kept = kept_[stale[i]];
    const Cookies& k = cookies[i];
    // Every reply is taken, also of a window gone meanwhile, so that none is left queued.
    Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(c, k.attributes, nullptr));
    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, k.geometry, nullptr));
    Reply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(c, k.origin, nullptr));
    Reply<xcb_get_property_reply_t> typesReply(xcb_get_property_reply(c, k.types, nullptr));
    Reply<xcb_get_property_reply_t> statesReply(xcb_get_property_reply(c, k.states, nullptr));
    Reply<xcb_get_property_reply_t> opacity(xcb_get_property_reply(c, k.opacity, nullptr));
    Reply<xcb_get_property_reply_t> utf8Name(xcb_get_property_reply(c, k.utf8Name, nullptr));
    Reply<xcb_get_property_reply_t> name(xcb_get_property_reply(c, k.name, nullptr));
    Reply<xcb_get_property_reply_t> extents(xcb_get_property_reply(c, k.extents, nullptr));
    kept.fresh = true;
    // A window that went away is left out, as it would be a moment later; its end is heard of.
    kept.gone = !attributes || !geometry;
    if (kept.gone) continue;
    kept.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    kept.overrideRedirect = attributes->override_redirect;
    kept.types = atomItems(typesReply.get());
    kept.states = atomItems(statesReply.get());
    kept.width = geometry->width;
    kept.height = geometry->height;
    kept.hasOrigin = static_cast<bool>(origin);
    if (origin) kept.originInRoot = Point{static_cast<double>(origin->dst_x), static_cast<double>(origin->dst_y)};
    kept.insets = frameInsets(extents.get());
    std::optional<std::uint32_t> alpha = firstCardinal(opacity.get());
    kept.opacity = alpha ? std::optional<double>(static_cast<double>(*alpha) / 0xffffffffu) : std::nullopt;
    kept.name = utf8Text(utf8Name.get(), utf8);
    if (!kept.name) kept.name = legacyText(name.get());
    pidsWanted = pidsWanted || !pids_.contains(stale[i]);
  }
  if (!pidsWanted) return;
  std::vector<std::pair<unsigned long, pid_t>> pids = clientPids();
  for (Window window : stale) {
    if (pids_.contains(window) || kept_[window].gone) continue;
    auto client = std::upper_bound(pids.begin(), pids.end(), std::make_pair(static_cast<unsigned long>(window), pid_t{0}),
                                   [](const auto& a, const auto& b) { return a.first < b.first; });
    if (client != pids.begin() && std::prev(client)->first != 0) {
      pids_[window] = std::prev(client)->second;
    } else {
      ownerPid(window);
    }
  }
}

std::vector<Window> X11WindowList::clientsFrontToBack() { return listFrontToBack(); }

std::vector<WindowRecord> X11WindowList::windows(WindowListScope scope) {
  std::vector<Window> order = listFrontToBack();
  readRecords(order);
  xcb_atom_t desktopType = connection_.atom("_NET_WM_WINDOW_TYPE_DESKTOP");
  std::vector<WindowRecord> list;
  std::set<Window> listed;
  for (Window window : order) {
    const Kept& kept = kept_[window];
    if (kept.gone || !listed.insert(window).second) continue;
    if (scope == WindowListScope::OnScreenWithoutDesktop && (!kept.viewable || contains(kept.types, desktopType))) continue;
    WindowRecord record;
    record.number = static_cast<std::int64_t>(window);
    if (auto pid = pids_.find(window); pid != pids_.end()) record.ownerPid = pid->second;
    record.layer = layerOf(kept);
    // The bounds are the whole frame, title bar and borders included, as a window covers with
    // all of them; the window manager names the frame's extents on the client.
    record.frameInsets = kept.insets;
    if (kept.hasOrigin) {
      Point topLeft = connection_.rootToTopLeft(kept.originInRoot);
      const desktop::Insets& f = kept.insets;
      record.bounds = desktop::Rect{topLeft.x - f.left, topLeft.y - f.top, kept.width + f.left + f.right,
                                    kept.height + f.top + f.bottom};
    }
    record.alpha = kept.opacity.value_or(1.0);
    record.name = kept.name;
    record.onScreen = kept.viewable;
    list.push_back(std::move(record));
  }
  return list;
}

}  // namespace platform::x11
