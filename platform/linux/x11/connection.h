#pragma once

#include "x_types.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <cstdint>
#include <string>
#include <vector>

#include "desktop_link.h"
#include "error_traps.h"
#include "platform/desktop/geometry.h"

namespace platform::x11 {

using desktop::Point;
using desktop::Rect;

// The one connection to the X server that every part of the backend shares, with the extensions
// it found, interned atoms and the routing of events to the windows of this process. It is the
// desktop model's link: errors are trapped per request by sequence number, and an error outside
// every bracket is reported rather than ignored.
class Connection : public DesktopLink {
 public:
  // Nothing when the display cannot be opened. A lost server later ends the process with a
  // message on standard error: there is nothing left to clean up on a server that is gone.
  static std::unique_ptr<Connection> open(const char* displayName);
  ~Connection() override;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  Display* display() const { return display_; }
  Window root() const { return root_; }
  int screen() const { return screen_; }
  Atom atom(const char* name);

  bool hasXRes() const { return hasXRes_; }
  bool hasXFixes() const { return hasXFixes_; }
  bool hasRandR() const { return hasRandR_; }
  int xinputOpcode() const { return xinputOpcode_; }  // -1 without XInput 2

  // The main display in root coordinates (the primary RandR output, else the whole root). Global
  // top-left coordinates have their origin at its top-left corner, as on the system the picker
  // was designed for; bottom-left coordinates put y = 0 at its bottom edge. Read again only after
  // the server announced a change of the screens.
  Rect mainDisplayInRoot();
  // Counts the announcements of a change of the screens' layout, for readers that keep their own.
  std::uint64_t layoutChanges() const { return layoutChanges_; }
  Point rootToTopLeft(Point root);
  Point topLeftToRoot(Point topLeft);
  Point rootToBottomLeft(Point root);

  // Asks to hear of the events in mask on a window of another client (or the root), adding to
  // what was asked before: a client has one event mask per window, shared by every part of it.
  void watchWindow(Window window, long mask);

  // The desktop model's link.
  void trapErrors() override { traps_.push(); }
  void untrapErrors() override { traps_.pop(); }
  void selectEvents(Window window, long mask) override { watchWindow(window, mask); }
  bool ownsWindow(Window window) const override { return handlers_.count(window) != 0; }
  // Errors of the server that met no bracket, for the tests.
  std::uint64_t unexpectedErrors() const { return traps_.unexpectedErrors(); }

  // Counts the events that may tell of a change: every event, raw input included, since a
  // handler of any of them may change what a tick looks at.
  std::uint64_t changes() const { return changes_; }

  // Events for one window of this process go to its handler; every other event (the root's,
  // XInput's) goes to each listener. Observers see every event first, our own windows' included.
  using Handler = std::function<void(XEvent&)>;
  void setWindowHandler(Window window, Handler handler);
  void removeWindowHandler(Window window);
  int addListener(Handler handler);
  void removeListener(int id);
  int addObserver(Handler handler);
  void removeObserver(int id);
  void dispatch(XEvent& event);

 private:
  explicit Connection(Display* display);
  Rect readMainDisplay();
  void internKnownAtoms();
  void notice(XEvent& event);
  static void callEach(std::map<int, Handler>& handlers, XEvent& event);

  Display* display_;
  ErrorTraps traps_;
  Window root_;
  int screen_;
  bool hasXRes_ = false;
  bool hasXFixes_ = false;
  bool hasRandR_ = false;
  int xinputOpcode_ = -1;
  int randrEventBase_ = 0;
  // Asking RandR takes several round trips and the conversions run many times per tick: the
  // answer is kept until the layout changes.
  Rect mainDisplay_;
  std::uint64_t layoutChanges_ = 0;
  std::optional<std::uint64_t> mainDisplayRead_;
  std::uint64_t changes_ = 0;
  std::map<Window, long> masks_;
  std::map<std::string, Atom> atoms_;
  std::map<Window, Handler> handlers_;
  std::map<int, Handler> listeners_;
  std::map<int, Handler> observers_;
  int nextListener_ = 1;
};

}  // namespace platform::x11
