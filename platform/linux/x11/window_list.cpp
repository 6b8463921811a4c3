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

std::optional<pid_t> X11WindowList::ownerPid(Window window) {
  return windowOwnerPid(connection_.display(), window, connection_.hasXRes(), connection_.atom("_NET_WM_PID"));
}

int X11WindowList::layerOf(bool overrideRedirect, const std::vector<Atom>& types, const std::vector<Atom>& states) {
  if (overrideRedirect) return kLayerOverride;
  if (contains(types, connection_.atom("_NET_WM_WINDOW_TYPE_DOCK"))) return kLayerDock;
  if (contains(types, connection_.atom("_NET_WM_WINDOW_TYPE_UTILITY"))) return kLayerFloating;
  if (contains(states, connection_.atom("_NET_WM_STATE_ABOVE"))) return kLayerFloating;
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

std::vector<X11WindowList::TopLevel> X11WindowList::topLevelsFrontToBack() {
  xcb_connection_t* c = XGetXCBConnection(connection_.display());
  xcb_query_tree_cookie_t treeCookie = xcb_query_tree(c, connection_.root());
  xcb_get_property_cookie_t stackingCookie =
      xcb_get_property(c, 0, connection_.root(), connection_.atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW, 0, 4096);
  Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, treeCookie, nullptr));
  Reply<xcb_get_property_reply_t> stackingReply(xcb_get_property_reply(c, stackingCookie, nullptr));
  std::vector<Window> stacking = windowItems(stackingReply.get());
  std::vector<Window> children;
  if (tree) {
    xcb_window_t* ids = xcb_query_tree_children(tree.get());
    children.assign(ids, ids + xcb_query_tree_children_length(tree.get()));
  }
  // The root's children, top first, with their attributes, all asked for at once.
  std::reverse(children.begin(), children.end());
  std::vector<xcb_get_window_attributes_cookie_t> cookies;
  for (Window child : children) cookies.push_back(xcb_get_window_attributes(c, child));
  std::vector<TopLevel> overrides;
  std::vector<Window> managed;
  for (std::size_t i = 0; i < children.size(); ++i) {
    Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(c, cookies[i], nullptr));
    if (!attributes) continue;
    if (attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY) continue;  // shows nothing, covers nothing
    if (attributes->override_redirect) {
      overrides.push_back(TopLevel{children[i], true});
      continue;
    }
    managed.push_back(children[i]);
  }
  // The window manager's list runs bottom to top.
  std::vector<Window> clients = stacking.empty() ? resolveClients(managed) : std::vector<Window>(stacking.rbegin(), stacking.rend());
  for (Window client : clients) overrides.push_back(TopLevel{client, false});
  return overrides;
}

// Without a window manager's list: each top-level resolved to the deepest window below it that
// carries WM_STATE (the client a frame holds), looked for top child first, a few levels down; a
// top-level without one is the client itself. One round of requests per level.
std::vector<Window> X11WindowList::resolveClients(const std::vector<Window>& topLevels) {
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
  std::vector<Window> clients;
  for (Window top : topLevels) {
    Window client = clientBelow(top);
    // Without a window manager nothing carries WM_STATE: the top-level is the client.
    clients.push_back(client != None ? client : top);
  }
  return clients;
}

std::vector<Window> X11WindowList::clientsFrontToBack() {
  std::vector<Window> windows;
  for (const TopLevel& top : topLevelsFrontToBack()) windows.push_back(top.window);
  return windows;
}

std::vector<WindowRecord> X11WindowList::windows(WindowListScope scope) {
  xcb_connection_t* c = XGetXCBConnection(connection_.display());
  std::vector<std::pair<unsigned long, pid_t>> pids = clientPids();
  std::vector<TopLevel> tops = topLevelsFrontToBack();
  // Everything the records need, for every window, in one round of requests: a round trip per
  // window and attribute is what made a list cost milliseconds.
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
  cookies.reserve(tops.size());
  for (const TopLevel& top : tops) {
    Window w = top.window;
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
  xcb_atom_t desktopType = connection_.atom("_NET_WM_WINDOW_TYPE_DESKTOP");
  std::vector<WindowRecord> list;
  for (std::size_t i = 0; i < tops.size(); ++i) {
    Window window = tops[i].window;
    const Cookies& k = cookies[i];
    // Every reply is taken, also of a window left out, so that none is left queued.
    Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(c, k.attributes, nullptr));
    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, k.geometry, nullptr));
    Reply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(c, k.origin, nullptr));
    Reply<xcb_get_property_reply_t> typesReply(xcb_get_property_reply(c, k.types, nullptr));
    Reply<xcb_get_property_reply_t> statesReply(xcb_get_property_reply(c, k.states, nullptr));
    Reply<xcb_get_property_reply_t> opacity(xcb_get_property_reply(c, k.opacity, nullptr));
    Reply<xcb_get_property_reply_t> utf8Name(xcb_get_property_reply(c, k.utf8Name, nullptr));
    Reply<xcb_get_property_reply_t> name(xcb_get_property_reply(c, k.name, nullptr));
    Reply<xcb_get_property_reply_t> extents(xcb_get_property_reply(c, k.extents, nullptr));
    // A window that went away meanwhile is left out, as it would be a moment later.
    if (!attributes || !geometry) continue;
    std::vector<Atom> types = atomItems(typesReply.get());
    bool viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    if (scope == WindowListScope::OnScreenWithoutDesktop && (!viewable || contains(types, desktopType))) continue;
    WindowRecord record;
    record.number = static_cast<std::int64_t>(window);
    auto client = std::upper_bound(pids.begin(), pids.end(), std::make_pair(static_cast<unsigned long>(window), pid_t{0}),
                                   [](const auto& a, const auto& b) { return a.first < b.first; });
    if (client != pids.begin() && std::prev(client)->first != 0) {
      record.ownerPid = std::prev(client)->second;
    } else if (std::optional<pid_t> pid = ownerPid(window)) {
      record.ownerPid = *pid;
    }
    record.layer = layerOf(attributes->override_redirect, types, atomItems(statesReply.get()));
    // The bounds are the whole frame, title bar and borders included, as a window covers with
    // all of them; the window manager names the frame's extents on the client.
    record.frameInsets = frameInsets(extents.get());
    if (origin) {
      Point topLeft = connection_.rootToTopLeft(Point{static_cast<double>(origin->dst_x), static_cast<double>(origin->dst_y)});
      const desktop::Insets& f = *record.frameInsets;
      record.bounds = desktop::Rect{topLeft.x - f.left, topLeft.y - f.top, geometry->width + f.left + f.right,
                                    geometry->height + f.top + f.bottom};
    }
    std::optional<std::uint32_t> alpha = firstCardinal(opacity.get());
    record.alpha = alpha ? static_cast<double>(*alpha) / 0xffffffffu : 1.0;
    record.name = utf8Text(utf8Name.get(), utf8);
    if (!record.name) record.name = legacyText(name.get());
    record.onScreen = viewable;
    list.push_back(std::move(record));
  }
  return list;
}

}  // namespace platform::x11
