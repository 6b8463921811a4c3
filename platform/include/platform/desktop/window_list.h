#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "platform/desktop/geometry.h"

namespace platform::desktop {

// What the window server reports for one window. Every entry may be missing, as it may be on the
// window server the system was designed for; readers decide what a missing entry means.
struct WindowRecord {
  std::optional<std::int64_t> number;
  std::optional<pid_t> ownerPid;
  std::optional<int> layer;
  std::optional<Rect> bounds;  // top-left global coordinates, in points
  std::optional<double> alpha;
  std::optional<std::string> name;
  std::optional<bool> onScreen;
  // The frame around the client area within bounds. Missing where the window server does not say,
  // as on the system the picker was designed for, whose frame is a title bar of fixed height.
  std::optional<Insets> frameInsets;
};

enum class WindowListScope {
  // Windows on screen, desktop elements (wallpaper, desktop icons) left out.
  OnScreenWithoutDesktop,
  // Every window, on screen or not.
  All,
};

// The window server's list of every process's windows.
class WindowList {
 public:
  virtual ~WindowList() = default;
  // A fresh list, front to back.
  virtual std::vector<WindowRecord> windows(WindowListScope scope) = 0;
};

}  // namespace platform::desktop
