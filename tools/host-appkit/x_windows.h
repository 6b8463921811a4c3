#pragma once

#include <optional>

struct _XDisplay;

// What host-appkit reads off the X server itself, as a window manager or a test sees it, on a
// connection of its own: whether a window is on the screen, its _NET_WM_STATE, where it lies. Kept
// apart from the AppKit code, whose headers and Xlib's name the same things differently.
namespace host_appkit {

struct ScreenPoint {
  int x = 0;
  int y = 0;
};

class XWindows {
 public:
  // Opens the display of DISPLAY; ok() tells whether there is one.
  XWindows();
  ~XWindows();
  XWindows(const XWindows&) = delete;
  XWindows& operator=(const XWindows&) = delete;
  bool ok() const { return display_ != nullptr; }

  // Mapped, and every ancestor too (a client inside a window manager's frame counts).
  bool viewable(unsigned long window);
  // Whether the window's _NET_WM_STATE holds the state ("_NET_WM_STATE_ABOVE").
  bool hasState(unsigned long window, const char* state);
  // The window's top-left corner on the root, and its height.
  std::optional<ScreenPoint> origin(unsigned long window);
  std::optional<int> height(unsigned long window);

  // Sets _NET_WM_PID, by which a desktop (and a test) tells whose a window is; GNUstep leaves it
  // out. Sent at once.
  void setPid(unsigned long window, long pid);

  // On a connection the toolkit owns (an Xlib Display*): the serial of its next request, and a
  // round trip that returns once the server has handled everything sent on it.
  static unsigned long nextRequest(void* display);
  static void sync(void* display);

 private:
  ::_XDisplay* display_ = nullptr;
};

}  // namespace host_appkit
