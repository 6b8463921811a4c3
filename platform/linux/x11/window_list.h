#pragma once

#include "x_types.h"

#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "connection.h"
#include "platform/desktop/window_list.h"

struct xcb_get_property_reply_t;

namespace platform::x11 {

// The windows of every client, front to back, kept from the server's events: the root's children
// and their order from its substructure events, the window manager's stacking list from its
// property, and each listed window's record from its own structure and property events. A window
// is read again only after an event said it changed, every request of a read goes out at once
// (through the XCB connection under Xlib) and the replies are read after; a list over a desktop
// where nothing changed asks the server nothing.
class X11WindowList : public desktop::WindowList {
 public:
  explicit X11WindowList(Connection& connection);
  ~X11WindowList() override;
  X11WindowList(const X11WindowList&) = delete;
  X11WindowList& operator=(const X11WindowList&) = delete;

  std::vector<desktop::WindowRecord> windows(desktop::WindowListScope scope) override;

  // The process that created the window: the X Resource extension answers for every client;
  // `_NET_WM_PID` is only what a client chose to say about itself, so it comes second.
  std::optional<pid_t> ownerPid(Window window);
  // The top-level client windows front to back: with a window manager its stacking list, else
  // the root's children resolved to the clients they hold. Override-redirect windows (menus,
  // tooltips, our own panels) are in front of both.
  std::vector<Window> clientsFrontToBack();

 private:
  // A child of the root, as its substructure events describe it.
  struct RootChild {
    bool overrideRedirect = false;
    bool inputOnly = false;
    bool read = false;  // its class is known
    // Without the window manager's list: the client it holds, None until resolved.
    Window client = 0;
    bool resolved = false;
  };
  // What a listed window's record is made of, as last read.
  struct Kept {
    bool fresh = false;
    bool gone = false;
    Window topLevel = 0;  // the root's child that holds it; 0 until known
    bool viewable = false;
    bool overrideRedirect = false;
    std::vector<Atom> types;
    std::vector<Atom> states;
    bool hasOrigin = false;
    Point originInRoot;
    double width = 0;
    double height = 0;
    desktop::Insets insets;
    std::optional<double> opacity;
    std::optional<std::string> name;
  };

  void observe(const XEvent& event);
  void placeOnTop(Window window, bool overrideRedirect);
  void removeRootChild(Window window);
  void restack(Window window, Window above);
  // Marks every kept window under the root's child as changed.
  void staleUnder(Window topLevel);
  void stale(Window window);

  void readRootChildren();
  void readStacking();
  void resolveClients();
  std::vector<Window> listFrontToBack();
  void findTopLevels(const std::vector<Window>& windows);
  void readRecords(const std::vector<Window>& windows);
  // Every client's pid by its resource base, from one request: a window belongs to the client
  // whose base is the greatest at or below its id.
  std::vector<std::pair<unsigned long, pid_t>> clientPids();
  int layerOf(const Kept& kept);
  std::optional<std::string> legacyText(xcb_get_property_reply_t* reply);

  Connection& connection_;
  int observer_ = 0;
  bool rootRead_ = false;
  std::vector<Window> rootOrder_;  // bottom first
  std::map<Window, RootChild> rootChildren_;
  bool stackingStale_ = true;
  std::vector<Window> stacking_;  // the window manager's, bottom first
  bool resolutionStale_ = true;
  std::map<Window, Kept> kept_;
  std::map<Window, pid_t> pids_;
};

}  // namespace platform::x11
