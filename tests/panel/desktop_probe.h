#pragma once

// The test's own connection to the X server, reading what a user would see of the panel: the
// window manager's stacking order and active window, the window states it keeps, what is mapped,
// and screenshots.

#include <optional>
#include <string>
#include <vector>

typedef struct _XDisplay Display;

namespace panel_tests {

class DesktopProbe {
 public:
  explicit DesktopProbe(const std::string& display);
  ~DesktopProbe();
  DesktopProbe(const DesktopProbe&) = delete;
  DesktopProbe& operator=(const DesktopProbe&) = delete;
  bool ok() const { return display_ != nullptr; }

  // _NET_CLIENT_LIST_STACKING, the bottom first; empty without a window manager.
  std::vector<unsigned long> stacking();
  // The X server's own order of the root's children, the bottom first.
  std::vector<unsigned long> rootChildren();
  // Where the client (or the root's child that holds it) stands in its order; nothing when absent.
  std::optional<std::size_t> stackingIndex(unsigned long window);
  unsigned long activeWindow();
  bool hasState(unsigned long window, const char* state);
  bool viewable(unsigned long window);
  std::string title(unsigned long window);
  // Viewable top-level windows (the root's children or the clients inside them) of the process.
  std::vector<unsigned long> windowsOf(int pid);
  // Saves the screen as a PNG file.
  bool screenshot(const std::string& path);

 private:
  unsigned long topAncestor(unsigned long window);
  unsigned long atom(const char* name);
  Display* display_ = nullptr;
};

}  // namespace panel_tests
