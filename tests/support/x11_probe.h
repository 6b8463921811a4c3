#pragma once

// The test's own look at the X server: window geometry, which windows a process has up, the
// cursor, and screenshots kept as artifacts.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

typedef struct _XDisplay Display;

namespace picker::e2e {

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

class X11Probe {
 public:
  explicit X11Probe(const std::string& display);
  ~X11Probe();
  bool ok() const { return display_ != nullptr; }

  std::optional<Box> rootGeometry(unsigned long window);
  // A top-level window of the probe's own, its client area at the box, that a window manager
  // frames and keeps above the ordinary windows but does not focus; it is up (viewable) when this
  // returns non-zero.
  unsigned long openUnfocusedWindow(const Box& client);
  // _NET_FRAME_EXTENTS of a client (all 0 without a window manager).
  Extents frameExtents(unsigned long window);
  // The viewable windows that the process has put on the screen, top-level only.
  std::vector<unsigned long> viewableWindowsOf(pid_t pid);
  std::optional<Box> boxOf(unsigned long window) { return rootGeometry(window); }
  // Whether the window is mapped and every ancestor too (a client inside a mapped frame counts).
  bool isViewable(unsigned long window);
  // The viewable windows titled `name`, at any depth (clients reparented into frames as well).
  std::vector<unsigned long> viewableNamed(const std::string& name);
  // The process that has the keyboard focus (by the focus window's _NET_WM_PID or its ancestors').
  bool focusIsIn(unsigned long window);
  unsigned long focusWindow();
  CursorShot cursor(const std::string& savePath);
  // Whether no client holds a grab of the pointer or the keyboard: the probe can take both.
  bool grabsFree();
  // Counts light pixels (all channels above 200) in the root's rectangle and saves it as PPM.
  int lightPixels(const Box& box, const std::string& savePath);

 private:
  Display* display_ = nullptr;
};

}  // namespace picker::e2e
