/*
 * Answers questions about windows, processes and focus from fresh desktop readings; nothing here
 * stores a reading for the next call. The render window is found by starting from the frontmost
 * process, checking its executable path, filtering its windows by layer, opacity and size, and
 * accepting the result only if a single one is left. When a needed reading is missing or
 * ambiguous, the window and focus tests answer with nothing or false instead of guessing.
 */
#include "window_queries.h"

#include <array>
#include <cmath>

namespace picker {

using platform::desktop::WindowListScope;

namespace {

constexpr double kVisibleAlpha = 0.05;
constexpr double kMinRenderWidth = 320;
constexpr double kMinRenderHeight = 240;
constexpr double kMaxCursorWindowSide = 128;
constexpr const char* kCursorWindowName = "Software Cursor";
constexpr std::array<const char*, 5> kViewportRoles{"AXWindow", "AXGroup", "AXLayoutArea", "AXImage", "AXScrollArea"};
constexpr const char* kEditableSubrole = "AXContentEditable";

// Missing entries read as zero, as the window server's numbers do when they are absent.
double alphaOf(const WindowRecord& w) { return w.alpha.value_or(0); }
std::int64_t numberOf(const WindowRecord& w) { return w.number.value_or(0); }

}  // namespace

WindowQueries::WindowQueries(platform::desktop::Desktop& desktop, const PickerConfig& config)
    : desktop_(desktop), config_(config) {}

std::string WindowQueries::procPath(pid_t pid) {
  if (pid <= 0) return "";
  return desktop_.processes.executablePath(pid).value_or("");
}

bool WindowQueries::isRenderer(pid_t pid) {
  std::string path = procPath(pid);
  // The emptiness test keeps a process whose path cannot be read from matching, whatever ownerPath
  // holds.
  return !path.empty() && path == config_.ownerPath;
}

Rect WindowQueries::rect(const std::optional<WindowRecord>& window) {
  if (!window || !window->bounds) return Rect{};
  return *window->bounds;
}

// Without frameInsets a 28-point title bar is assumed: a 1000 by 700 window leaves 1000 by 672. A
// window without bounds gets a negative height, a client size that approvedRenderRect refuses.
Rect WindowQueries::clientArea(const std::optional<WindowRecord>& window) {
  constexpr double kTitleBarHeight = 28;
  Rect bounds = rect(window);
  platform::desktop::Insets insets{0, kTitleBarHeight, 0, 0};
  if (window && window->frameInsets) insets = *window->frameInsets;
  return Rect{bounds.x + insets.left, bounds.y + insets.top, bounds.width - insets.left - insets.right,
              bounds.height - insets.top - insets.bottom};
}

std::vector<WindowRecord> WindowQueries::renderCandidates(const std::vector<WindowRecord>& windows, pid_t pid) {
  std::vector<WindowRecord> candidates;
  for (const WindowRecord& w : windows) {
    if (w.ownerPid != pid) continue;
    int layer = w.layer.value_or(0);
    if (layer != 0 && layer != 3) continue;
    // Written as a negated "greater than" so that a NaN opacity is dropped as well; the size test
    // below is built the same way. An alpha of exactly 0.05 is too faint, while 320 by 240 is just
    // large enough.
    if (!(alphaOf(w) > kVisibleAlpha)) continue;
    Rect bounds = rect(w);
    if (!(bounds.width >= kMinRenderWidth && bounds.height >= kMinRenderHeight)) continue;
    candidates.push_back(w);
  }
  return candidates;
}

std::optional<WindowRecord> WindowQueries::renderWindow(const CaptureView& capture) {
  std::optional<pid_t> front = desktop_.workspace.frontmostPid();
  pid_t own = desktop_.workspace.ownPid();
  bool pickerFront = front == own;
  const std::optional<WindowRecord>* target = capture.target;
  bool hasTarget = target && target->has_value();
  pid_t chosen = front.value_or(0);
  // While its overlay is up the picker itself is in front; the capture's window still counts.
  if (capture.requested && capture.capturing && pickerFront && hasTarget && (*target)->ownerPid.value_or(0) >= 1) {
    chosen = *(*target)->ownerPid;
  }
  if (!isRenderer(chosen)) return std::nullopt;
  std::vector<WindowRecord> candidates =
      renderCandidates(desktop_.windowList.windows(WindowListScope::OnScreenWithoutDesktop), chosen);
  // With two candidates there is no telling which one shows the render view, so neither is
  // returned.
  if (candidates.size() != 1) return std::nullopt;
  if (pickerFront) {
    // With the picker in front the window must still be the captured one, with the same number and
    // exactly the same bounds; a move or resize by a single point makes it not count.
    if (!hasTarget || numberOf(candidates.front()) != numberOf(**target) || rect(candidates.front()) != capture.targetRect) {
      return std::nullopt;
    }
  }
  return candidates.front();
}

bool WindowQueries::unobstructed(Point topLeft, const std::optional<WindowRecord>& target) {
  if (!target) return false;
  pid_t own = desktop_.workspace.ownPid();
  std::int64_t targetNumber = numberOf(*target);
  std::optional<Rect> mainBounds;
  // The list runs from front to back, so windows met before the target lie above it. Reaching the
  // target means nothing covered the point; a target that is not listed gives false.
  for (const WindowRecord& w : desktop_.windowList.windows(WindowListScope::OnScreenWithoutDesktop)) {
    pid_t owner = w.ownerPid.value_or(0);
    if (owner == own) continue;
    if (numberOf(w) == targetNumber) return true;
    Rect bounds = rect(w);
    // The cheap tests come first: most windows are neither the test tool's cursor nor the Dock.
    if (config_.qaCursorPid && *config_.qaCursorPid == owner && w.name == kCursorWindowName &&
        bounds.width <= kMaxCursorWindowSide && bounds.height <= kMaxCursorWindowSide && config_.qaCursorPath) {
      // The pid, the name and the size are not enough; the executable path must match the
      // configured one too before the window is ignored.
      std::string path = procPath(owner);
      if (!path.empty() && path == *config_.qaCursorPath) continue;
    }
    if (!mainBounds) mainBounds = desktop_.displays.displayBounds(desktop_.displays.mainDisplayId());
    // The Dock can own a window as large as the main display that would seem to cover every point
    // on it; it is skipped unless the Dock itself is in front.
    if (bounds == *mainBounds && procPath(owner) == kDockPath && desktop_.workspace.frontmostPid() != owner) continue;
    if (alphaOf(w) > kVisibleAlpha && bounds.contains(topLeft)) return false;
  }
  return false;
}

bool WindowQueries::viewportFocused(pid_t pid) {
  if (!desktop_.accessibility.isTrusted()) return false;
  platform::desktop::FocusedElement focus = desktop_.accessibility.focusedElement(pid);
  if (focus.error != 0 || !focus.hasElement) return false;
  // Checked before the role, because an editable element may carry a role from the viewport list
  // and a key typed there belongs to the text.
  if (focus.subrole == kEditableSubrole) return false;
  if (!focus.role) return false;
  for (const char* role : kViewportRoles) {
    if (*focus.role == role) return true;
  }
  return false;
}

// The rectangle must lie wholly inside the client area, with no tolerance. In a client of 1000 by
// 672, x 200 with width 800 just fits, and x 201 is refused.
std::optional<Rect> WindowQueries::approvedRenderRect(const Json* value, double clientWidth, double clientHeight) {
  if (!std::isfinite(clientWidth) || !std::isfinite(clientHeight) || !(clientWidth > 0) || !(clientHeight > 0)) {
    return std::nullopt;
  }
  if (!value || !value->is_object()) return std::nullopt;
  std::optional<double> x = finiteNumber(member(*value, "x"));
  std::optional<double> y = finiteNumber(member(*value, "y"));
  std::optional<double> width = finiteNumber(member(*value, "width"));
  std::optional<double> height = finiteNumber(member(*value, "height"));
  if (!x || !y || !width || !height) return std::nullopt;
  if (!(*x >= 0 && *y >= 0 && *width > 0 && *height > 0)) return std::nullopt;
  if (!(*x + *width <= clientWidth && *y + *height <= clientHeight)) return std::nullopt;
  return Rect{*x, *y, *width, *height};
}

double WindowQueries::mainTop() {
  std::uint32_t main = desktop_.displays.mainDisplayId();
  for (const platform::desktop::Screen& screen : desktop_.displays.screens()) {
    // Screen frames count upwards from the bottom, so the top edge is y plus height: 0 + 900 =
    // 900. Without a match for the main display the result is 0.
    if (screen.displayNumber == main) return screen.frame.y + screen.frame.height;
  }
  return 0;
}

}  // namespace picker
