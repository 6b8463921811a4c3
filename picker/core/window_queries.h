#pragma once

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "config.h"
#include "json_io.h"
#include "platform/desktop/desktop.h"

namespace picker {

using platform::desktop::Point;
using platform::desktop::Rect;
using platform::desktop::WindowRecord;

// The executable of the Dock, whose full-screen backdrop never counts as covering anything.
inline constexpr const char* kDockPath = "/System/Library/CoreServices/Dock.app/Contents/MacOS/Dock";

// The capture as the window queries need to see it.
struct CaptureView {
  bool requested = false;
  bool capturing = false;
  const std::optional<WindowRecord>* target = nullptr;
  Rect targetRect;
};

// Read-only questions about the renderer's windows and focus. Nothing is cached: each call takes
// a fresh window list, so a moved, resized or covered window is seen at once.
class WindowQueries {
 public:
  WindowQueries(platform::desktop::Desktop& desktop, const PickerConfig& config);

  // The executable path, or "" when it cannot be told.
  std::string procPath(pid_t pid);
  // Whether the process is the renderer of the configuration. A path that cannot be read never
  // matches, not even an empty `ownerPath`.
  bool isRenderer(pid_t pid);
  // The client area within the window's bounds: the bounds less the frame's insets, or less the
  // designed-for system's 28-point title bar where the window server gives no insets.
  static Rect clientArea(const std::optional<WindowRecord>& window);
  static Rect rect(const std::optional<WindowRecord>& window);
  static std::vector<WindowRecord> renderCandidates(const std::vector<WindowRecord>& windows, pid_t pid);
  std::optional<WindowRecord> renderWindow(const CaptureView& capture);
  // Whether the point (top-left global) shows the capture's window rather than one in front of it.
  bool unobstructed(Point topLeft, const std::optional<WindowRecord>& target);
  bool viewportFocused(pid_t pid);
  static std::optional<Rect> approvedRenderRect(const Json* value, double clientWidth, double clientHeight);
  // The top of the main screen, for converting between the two global coordinate systems.
  double mainTop();

 private:
  platform::desktop::Desktop& desktop_;
  const PickerConfig& config_;
};

}  // namespace picker
