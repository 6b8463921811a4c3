// The windows' records and their owners, read in rounds and kept until an event says they changed.
#include "desktop_model.h"

#include <X11/Xlib.h>

#include <X11/Xutil.h>
#include <X11/Xlib-xcb.h>
#include <X11/extensions/XRes.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>

#include "properties.h"
#include "xcb_reply.h"

namespace platform::x11 {

namespace {

// What a listed window is asked to report: its moves, maps and property changes. A child of the
// root reports the first two through the root already.
constexpr long kClientEvents = StructureNotifyMask | PropertyChangeMask;
// WM_NAME is read up to this many 32-bit units, as Xlib's XGetTextProperty reads it whole.
constexpr std::uint32_t kTextLongs = 4096;
// How far up a window's ancestors are climbed to find the root's child that holds it.
constexpr int kClimbDepth = 4;

std::vector<std::uint32_t> items32(xcb_get_property_reply_t* reply, xcb_atom_t type) {
  if (!reply || reply->type != type || reply->format != 32) return {};
  const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
  return std::vector<std::uint32_t>(values, values + xcb_get_property_value_length(reply) / 4);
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

// _NET_FRAME_EXTENTS: left, right, top, bottom.
FrameExtents frameExtents(xcb_get_property_reply_t* reply) {
  std::vector<std::uint32_t> items = items32(reply, XCB_ATOM_CARDINAL);
  if (items.size() < 4) return FrameExtents{};
  return FrameExtents{static_cast<long>(items[0]), static_cast<long>(items[1]), static_cast<long>(items[2]),
                      static_cast<long>(items[3])};
}

std::optional<std::string> utf8Text(xcb_get_property_reply_t* reply, xcb_atom_t utf8) {
  if (!reply || reply->type != utf8 || reply->format != 8) return std::nullopt;
  return std::string(static_cast<const char*>(xcb_get_property_value(reply)),
                     static_cast<std::size_t>(xcb_get_property_value_length(reply)));
}

// WM_NAME in whatever encoding the client chose (STRING, COMPOUND_TEXT, UTF8_STRING), turned into
// UTF-8 by Xlib's own conversion.
std::optional<std::string> legacyText(Display* display, xcb_get_property_reply_t* reply) {
  if (!reply || reply->type == XCB_NONE || reply->format == 0) return std::nullopt;
  const auto* data = static_cast<const unsigned char*>(xcb_get_property_value(reply));
  const int length = xcb_get_property_value_length(reply);
  std::vector<unsigned char> bytes(data, data + length);
  bytes.push_back(0);
  return utf8FromTextProperty(display, bytes.data(), reply->type, reply->format,
                              static_cast<unsigned long>(length) / (reply->format / 8));
}

}  // namespace

// Windows whose end we hear of: an owner kept for any other might be answered for a reused id.
bool DesktopModel::heardOf(Window window) const {
  return kept_.contains(window) || rootChildren_.contains(window) || watched_.contains(window);
}

std::optional<pid_t> DesktopModel::ownerPid(Window window) {
  if (window == None || window == root_) return std::nullopt;
  if (link_.ownsWindow(window)) return ::getpid();
  if (auto known = pids_.find(window); known != pids_.end()) return known->second;
  std::optional<pid_t> pid;
  {
    TrappedErrors trapped(link_);
    pid = windowOwnerPid(display_, window, hasXRes_, atom("_NET_WM_PID"));
  }
  if (pid && heardOf(window)) pids_[window] = *pid;
  return pid;
}

std::optional<pid_t> DesktopModel::knownOwnerPid(Window window) const {
  if (auto known = pids_.find(window); known != pids_.end()) return known->second;
  return std::nullopt;
}

// Every client's pid by its resource base, from one request: a window belongs to the client whose
// base is the greatest at or below its id.
std::vector<std::pair<unsigned long, pid_t>> DesktopModel::clientPids() {
  std::vector<std::pair<unsigned long, pid_t>> pids;
  if (!hasXRes_) return pids;
  XResClientIdSpec all{0, XRES_CLIENT_ID_PID_MASK};  // client 0 asks for every client
  long count = 0;
  XResClientIdValue* values = nullptr;
  {
    TrappedErrors trapped(link_);
    if (XResQueryClientIds(display_, 1, &all, &count, &values) != Success) return pids;
  }
  for (long i = 0; i < count; ++i) {
    const pid_t pid = XResGetClientPid(&values[i]);
    if (pid > 0) pids.emplace_back(values[i].spec.client, pid);
  }
  XResClientIdsDestroy(count, values);
  std::sort(pids.begin(), pids.end());
  return pids;
}

// The root's child that holds each window, walking up the tree one round of requests per level for
// all windows at once.
void DesktopModel::findTopLevels(std::span<const Window> windows) {
  xcb_connection_t* c = XGetXCBConnection(display_);
  std::unordered_map<Window, Window> climbing;  // window asked about -> the ancestor reached so far
  for (Window window : windows) {
    WindowState& kept = kept_[window];
    if (kept.topLevel != 0) continue;
    if (rootChildren_.contains(window)) {
      kept.topLevel = window;
      continue;
    }
    climbing[window] = window;
  }
  for (int depth = 0; depth <= kClimbDepth && !climbing.empty(); ++depth) {
    std::vector<std::pair<Window, xcb_query_tree_cookie_t>> cookies;
    for (const auto& [window, at] : climbing) cookies.emplace_back(window, xcb_query_tree(c, at));
    for (const auto& [window, cookie] : cookies) {
      Reply<xcb_query_tree_reply_t> tree = takeReply(c, xcb_query_tree_reply, cookie);
      if (!tree || tree->parent == None) {
        climbing.erase(window);  // gone: its end is heard of
        continue;
      }
      if (tree->parent == root_) {
        kept_[window].topLevel = climbing[window];
        climbing.erase(window);
        continue;
      }
      climbing[window] = tree->parent;
    }
  }
}

void DesktopModel::refresh(std::span<const Window> windows) {
  std::vector<Window> stale;
  for (Window window : windows) {
    if (!kept_[window].fresh) stale.push_back(window);
  }
  if (stale.empty()) return;
  // Asked to hear of changes first, then read: a change in between is heard of and read again.
  {
    TrappedErrors trapped(link_);
    for (Window window : stale) {
      if (link_.ownsWindow(window)) continue;
      link_.selectEvents(window, rootChildren_.contains(window) ? PropertyChangeMask : kClientEvents);
    }
  }
  findTopLevels(stale);
  xcb_connection_t* c = XGetXCBConnection(display_);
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
  const xcb_atom_t utf8 = atom("UTF8_STRING");
  const xcb_atom_t typeAtom = atom("_NET_WM_WINDOW_TYPE");
  const xcb_atom_t stateAtom = atom("_NET_WM_STATE");
  const xcb_atom_t opacityAtom = atom("_NET_WM_WINDOW_OPACITY");
  const xcb_atom_t nameAtom = atom("_NET_WM_NAME");
  const xcb_atom_t extentsAtom = atom("_NET_FRAME_EXTENTS");
  std::vector<Cookies> cookies;
  cookies.reserve(stale.size());
  for (Window w : stale) {
    cookies.push_back(Cookies{
        xcb_get_window_attributes(c, w),
        xcb_get_geometry(c, w),
        xcb_translate_coordinates(c, w, root_, 0, 0),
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
    WindowState& kept = kept_[stale[i]];
    const Cookies& k = cookies[i];
    Reply<xcb_get_window_attributes_reply_t> attributes = takeReply(c, xcb_get_window_attributes_reply, k.attributes);
    Reply<xcb_get_geometry_reply_t> geometry = takeReply(c, xcb_get_geometry_reply, k.geometry);
    Reply<xcb_translate_coordinates_reply_t> origin = takeReply(c, xcb_translate_coordinates_reply, k.origin);
    Reply<xcb_get_property_reply_t> typesReply = takeReply(c, xcb_get_property_reply, k.types);
    Reply<xcb_get_property_reply_t> statesReply = takeReply(c, xcb_get_property_reply, k.states);
    Reply<xcb_get_property_reply_t> opacity = takeReply(c, xcb_get_property_reply, k.opacity);
    Reply<xcb_get_property_reply_t> utf8Name = takeReply(c, xcb_get_property_reply, k.utf8Name);
    Reply<xcb_get_property_reply_t> name = takeReply(c, xcb_get_property_reply, k.name);
    Reply<xcb_get_property_reply_t> extents = takeReply(c, xcb_get_property_reply, k.extents);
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
    if (origin) {
      kept.x = origin->dst_x;
      kept.y = origin->dst_y;
    }
    kept.extents = frameExtents(extents.get());
    const std::optional<std::uint32_t> alpha = firstCardinal(opacity.get());
    kept.opacity = alpha ? std::optional<double>(static_cast<double>(*alpha) / 0xffffffffu) : std::nullopt;
    kept.name = utf8Text(utf8Name.get(), utf8);
    if (!kept.name) kept.name = legacyText(display_, name.get());
    pidsWanted = pidsWanted || !pids_.contains(stale[i]);
  }
  if (!pidsWanted) return;
  const std::vector<std::pair<unsigned long, pid_t>> pids = clientPids();
  for (Window window : stale) {
    if (pids_.contains(window) || kept_[window].gone) continue;
    if (link_.ownsWindow(window)) {
      pids_[window] = ::getpid();
      continue;
    }
    auto client = std::upper_bound(pids.begin(), pids.end(), std::make_pair(static_cast<unsigned long>(window), pid_t{0}),
                                   [](const auto& a, const auto& b) { return a.first < b.first; });
    if (client != pids.begin() && std::prev(client)->first != 0) {
      pids_[window] = std::prev(client)->second;
    } else {
      ownerPid(window);
    }
  }
}

const WindowState& DesktopModel::state(Window window) {
  auto kept = kept_.find(window);
  if (kept == kept_.end() || !kept->second.fresh) refresh(std::span<const Window>(&window, 1));
  return kept_[window];
}

}  // namespace platform::x11
