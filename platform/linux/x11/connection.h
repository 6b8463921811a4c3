#pragma once

#include "x_types.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/desktop/geometry.h"

namespace platform::x11 {

using desktop::Point;
using desktop::Rect;

// The one connection to the X server that every part of the backend shares, with the extensions
// it found, interned atoms and the routing of events to the windows of this process.
class Connection {
 public:
  // Nothing when the display cannot be opened. A lost server later ends the process with a
  // message on standard error: there is nothing left to clean up on a server that is gone.
  static std::unique_ptr<Connection> open(const char* displayName);
  ~Connection();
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
  // was designed for; bottom-left coordinates put y = 0 at its bottom edge.
  Rect mainDisplayInRoot();
  Point rootToTopLeft(Point root);
  Point topLeftToRoot(Point topLeft);
  Point rootToBottomLeft(Point root);

  // Events for one window of this process go to its handler; every other event (the root's,
  // XInput's) goes to each listener.
  using Handler = std::function<void(XEvent&)>;
  void setWindowHandler(Window window, Handler handler);
  void removeWindowHandler(Window window);
  bool ownsWindow(Window window) const { return handlers_.count(window) != 0; }
  int addListener(Handler handler);
  void removeListener(int id);
  void dispatch(XEvent& event);

 private:
  explicit Connection(Display* display);
  Rect readMainDisplay();

  Display* display_;
  Window root_;
  int screen_;
  bool hasXRes_ = false;
  bool hasXFixes_ = false;
  bool hasRandR_ = false;
  int xinputOpcode_ = -1;
  // The main display is read at most once a second: asking RandR takes several round trips and
  // the conversions run many times per tick.
  Rect mainDisplay_;
  double mainDisplayReadAt_ = -1;
  std::map<std::string, Atom> atoms_;
  std::map<Window, Handler> handlers_;
  std::map<int, Handler> listeners_;
  int nextListener_ = 1;
};

}  // namespace platform::x11
