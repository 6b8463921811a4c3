#pragma once

// The test's own connection to the X server, seeing the screen as a user does: window geometry and
// frames, what is mapped and whose it is, the window manager's stacking order, active window and
// window states, the focus, the cursor and grabs, and screenshots kept as artifacts.

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

typedef struct _XDisplay Display;

namespace tavisk::testing {

struct Box {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// How far a window manager's frame reaches beyond a client on each side.
struct Extents {
  int left = 0;
  int right = 0;
  int top = 0;
  int bottom = 0;
};

struct CursorShot {
  int width = 0;
  int height = 0;
  int xhot = 0;
  int yhot = 0;
  int opaquePixels = 0;
};

// Kept: the process keeps the X error handler it has (Xlib's, which ends it, or its toolkit's).
// Ignored: the probe installs a handler for the whole process that ignores every error, since
// asking about a window that has just gone is not the test's failure; for a test process with no
// other X connection whose errors matter.
enum class XErrors { Kept, Ignored };

class X11Probe {
 public:
  explicit X11Probe(const std::string& display, XErrors errors = XErrors::Kept);
  ~X11Probe();
  X11Probe(const X11Probe&) = delete;
  X11Probe& operator=(const X11Probe&) = delete;
  bool ok() const { return display_ != nullptr; }

  // Where the window's area lies on the root.
  std::optional<Box> rootGeometry(unsigned long window);
  // A top-level window of the probe's own, its client area at the box, that a window manager
  // frames and keeps above the ordinary windows but does not focus; it is up (viewable) when this
  // returns non-zero.
  unsigned long openUnfocusedWindow(const Box& client);
  // _NET_FRAME_EXTENTS of a client (all 0 without a window manager).
  Extents frameExtents(unsigned long window);

  // Whether the window is mapped and every ancestor too (a client inside a mapped frame counts).
  bool viewable(unsigned long window);
  // The viewable children of the root that the process put there by _NET_WM_PID: its override-
  // redirect windows, and its clients only while no window manager frames them.
  std::vector<unsigned long> rootWindowsOf(pid_t pid);
  // The process's viewable top-level windows by _NET_WM_PID, the root's children and the clients
  // inside frames alike; sorted.
  std::vector<unsigned long> windowsOf(pid_t pid);
  // The viewable windows titled `name` (WM_NAME), at any depth (clients inside frames as well).
  std::vector<unsigned long> viewableNamed(const std::string& name);
  // The UTF-8 title the window manager shows (_NET_WM_NAME); "" without one.
  std::string title(unsigned long window);

  // _NET_CLIENT_LIST_STACKING, the bottom first; empty without a window manager.
  std::vector<unsigned long> stacking();
  // The X server's own order of the root's children, the bottom first.
  std::vector<unsigned long> rootChildren();
  // Where the client stands in the window manager's stacking order, or without one where the
  // root's child that holds it stands among the root's children; nothing when absent.
  std::optional<std::size_t> stackingIndex(unsigned long window);
  // _NET_ACTIVE_WINDOW; 0 without one.
  unsigned long activeWindow();
  // Whether the window's _NET_WM_STATE holds the state ("_NET_WM_STATE_ABOVE").
  bool hasState(unsigned long window, const char* state);

  // Whether the keyboard focus is on the window or inside it.
  bool focusIsIn(unsigned long window);
  unsigned long focusWindow();
  // Whether no client holds a grab of the pointer or the keyboard: the probe can take both.
  bool grabsFree();
  // The cursor on the screen, saved as PPM unless savePath is "".
  CursorShot cursor(const std::string& savePath);
  // Counts light pixels (all channels above 200) in the root's rectangle and saves it as PPM.
  int lightPixels(const Box& box, const std::string& savePath);
  // Saves the whole screen as a PNG file.
  bool screenshot(const std::string& path);

 private:
  unsigned long atom(const char* name);
  unsigned long topAncestor(unsigned long window);

  Display* display_ = nullptr;
};

}  // namespace tavisk::testing
