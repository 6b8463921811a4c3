#pragma once

#include "x_types.h"

#include <sys/types.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "desktop_link.h"

namespace platform::x11 {

// The frame a window manager draws around a client, as it names it on the client
// (_NET_FRAME_EXTENTS); all 0 without one.
struct FrameExtents {
  long left = 0;
  long right = 0;
  long top = 0;
  long bottom = 0;
};

// One window as last read.
struct WindowState {
  bool gone = false;    // there was no such window at the reading; its end is heard of
  Window topLevel = 0;  // the root's child that holds it; 0 until known
  bool viewable = false;
  bool overrideRedirect = false;
  std::vector<Atom> types;   // _NET_WM_WINDOW_TYPE
  std::vector<Atom> states;  // _NET_WM_STATE
  bool hasOrigin = false;
  double x = 0;  // the client area's origin in the root
  double y = 0;
  double width = 0;
  double height = 0;
  FrameExtents extents;
  std::optional<double> opacity;     // _NET_WM_WINDOW_OPACITY as a fraction
  std::optional<std::string> name;   // _NET_WM_NAME, else WM_NAME
  bool fresh = false;  // no event has said it changed since the reading

  bool has(const std::vector<Atom>& atoms, Atom atom) const;
};

// The X desktop as the picker and the libraries in a GTK host both need it: the stacking order of
// the clients, each window's frame, class, state and names, the owner of every window, the window
// manager's active window and the keyboard focus. It is fed every event of the connection and read
// on request; what it read is kept until an event says it changed, so that a question about an
// unchanged desktop sends the X server nothing. Several reads go out at once through the XCB
// connection under Xlib, and their replies are read after. Every request about another client's
// window is bracketed by the link's error trap, or takes its error with its reply.
//
// The frontmost application, one rule for every user: the owner of the window that has the
// keyboard focus; else the owner of the window manager's active window; else, while the focus is
// on the root or follows the pointer (PointerRoot), where the X server hands the keys to the window
// under the pointer, the owner of the root's child under the pointer; else none. A focus on None
// sends the keys nowhere.
class DesktopModel {
 public:
  // Asks to hear of the root's changes before anything is read, so that no change between a
  // reading and the asking goes unheard.
  DesktopModel(Display* display, DesktopLink& link);
  DesktopModel(const DesktopModel&) = delete;
  DesktopModel& operator=(const DesktopModel&) = delete;

  Display* display() const { return display_; }
  Window root() const { return root_; }
  // An atom by name; the model's own names and the window types and states are interned at start.
  Atom atom(std::string_view name);

  // What an event told the model that its users may act on.
  struct Changes {
    bool activeWindow = false;  // the window manager named another active window
    bool focus = false;         // the keyboard focus may have moved
  };
  // Every event of the connection passes here.
  Changes handle(const XEvent& event);

  // The top-level clients, bottom first: the window manager's stacking list, else the root's
  // children (those that show nothing and override-redirect ones left out), each resolved to the
  // client it holds (the deepest window carrying WM_STATE, or itself).
  const std::vector<Window>& clientsBottomToTop();
  // The root's override-redirect children that show something (menus, tooltips, our overlays),
  // bottom first: nobody's client, above every client.
  std::vector<Window> overrideRedirectBottomToTop();
  // Whether clientsBottomToTop() is the window manager's list.
  bool stackingFromWindowManager();
  // The position of a client in clientsBottomToTop(); nothing when it is not stacked.
  std::optional<std::size_t> stackingIndex(Window client);
  // What the window manager does not tell ("no_window_manager", "no_stacking_list",
  // "no_active_window"); empty when it tells everything the users of the model read.
  std::vector<std::string> limits();
  // Whether a viewable client stacked above lies over any part of the client's frame (the client
  // area grown by the window manager's extents). Hidden clients and override-redirect windows
  // (menus, tooltips, overlays) cover nothing: they are gone in a moment, or cover by design.
  bool coveredFromAbove(Window client);

  // Reads in one round every window of the list that an event said changed (after asking to hear
  // of its changes), and the owners of those not known yet.
  void refresh(std::span<const Window> windows);
  // One window, read first when an event said it changed.
  const WindowState& state(Window window);
  // The process that created the window: the X Resource extension answers for every client;
  // _NET_WM_PID is only what a client chose to say about itself, so it comes second. Our own
  // windows are this process's.
  std::optional<pid_t> ownerPid(Window window);
  // The owner as already known, asking nothing.
  std::optional<pid_t> knownOwnerPid(Window window) const;

  // A window manager says it runs (_NET_SUPPORTING_WM_CHECK).
  bool windowManager();
  // The window manager's active window; 0 without one.
  Window activeWindow();
  // Whether the root carries _NET_ACTIVE_WINDOW at all.
  bool announcesActiveWindow();
  // By the rule above; nothing when no application can be told.
  std::optional<pid_t> frontmostPid();
  // Asking nothing: whether, as last read, every change the answers above depend on arrives as an
  // event, so that a reader that saw no event may skip a look. It takes a window manager that
  // lists its stacking order and a focus on a window, whose leaving that window announces (on
  // None, the root or the pointer, the focus is read at every question).
  bool announcesEveryChange() const { return windowManager_ && !stacking_.empty() && focus_ == Focus::OnWindow; }

 private:
  // A child of the root, as its substructure events describe it.
  struct RootChild {
    bool overrideRedirect = false;
    bool inputOnly = false;
    bool read = false;  // its class is known
    // Without the window manager's list: the client it holds, 0 until resolved.
    Window client = 0;
    bool resolved = false;
  };
  enum class Focus { Stale, OnWindow, Nowhere, UnderPointer, Unsettled };

  // Events (desktop_model.cpp).
  void placeOnTop(Window window, bool overrideRedirect);
  void removeRootChild(Window window);
  void restack(Window window, Window above);
  void staleUnder(Window topLevel);
  void stale(Window window);
  void forgetWindow(Window window);

  // The stacking order (desktop_model.cpp).
  void readRootChildren();
  void readStacking();
  void resolveClients();

  // Windows and their owners (desktop_model_records.cpp).
  void findTopLevels(std::span<const Window> windows);
  std::vector<std::pair<unsigned long, pid_t>> clientPids();
  bool heardOf(Window window) const;

  // The focus and the frontmost application (desktop_model_focus.cpp).
  void readFocus();
  std::optional<Window> rootWindowProperty(const char* name, bool& present);
  std::optional<pid_t> ownerUnderPointer();

  Display* display_;
  DesktopLink& link_;
  Window root_;
  int xinputOpcode_ = -1;
  bool hasXRes_ = false;
  std::map<std::string, Atom, std::less<>> atoms_;

  bool rootRead_ = false;
  bool childrenUnread_ = true;  // a child of the root came whose class is not read yet
  std::vector<Window> rootOrder_;  // bottom first
  std::unordered_map<Window, RootChild> rootChildren_;
  bool stackingStale_ = true;
  std::vector<Window> stacking_;  // the window manager's, bottom first
  bool resolutionStale_ = true;
  std::vector<Window> clients_;
  std::unordered_map<Window, WindowState> kept_;
  std::unordered_map<Window, pid_t> pids_;
  // Windows outside the root's children and the kept ones whose end we asked to hear of.
  std::unordered_set<Window> watched_;

  bool wmStale_ = true;
  bool windowManager_ = false;
  bool activeStale_ = true;
  Window active_ = 0;
  bool activeAnnounced_ = false;
  Focus focus_ = Focus::Stale;
  Window focusWindow_ = 0;
  // The last answer while the focus was on a window, until the next event.
  std::optional<std::optional<pid_t>> frontmost_;
};

// Items by the stacking position indexOf gives each (clientsBottomToTop()'s index of its window),
// the frontmost first; items not stacked yet (a window just shown) stand behind the rest, in the
// order given.
template <typename Item, typename IndexOf>
std::vector<Item> frontToBack(const std::vector<Item>& items, IndexOf indexOf) {
  std::vector<std::pair<std::size_t, Item>> stacked;
  std::vector<Item> order;
  for (const Item& item : items) {
    if (std::optional<std::size_t> index = indexOf(item)) {
      stacked.emplace_back(*index, item);
    } else {
      order.push_back(item);
    }
  }
  std::sort(stacked.begin(), stacked.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<Item> front;
  front.reserve(items.size());
  for (const auto& entry : stacked) front.push_back(entry.second);
  front.insert(front.end(), order.begin(), order.end());
  return front;
}

}  // namespace platform::x11
