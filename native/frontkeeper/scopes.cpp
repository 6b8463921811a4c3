#include "scopes.h"

#include <optional>
#include <string>
#include <string_view>

#include "build_variant.h"
#include "front_maintenance.h"
#include "pin_state.h"
#include "platform/app/application.h"

namespace frontkeeper {

namespace app = platform::app;

// A pid is the process it was scoped as only while its executable path reads the same, byte for
// byte: an exited process reads as nothing and a reused pid reads as another program.
static bool isSameProgram(pid_t pid, const std::optional<std::string>& path) {
  if (pid <= 0 || !path) return false;
  const std::optional<std::string> actual = app::executablePath(pid);
  return actual && *actual == *path;
}

static bool matchesNow(int pid, const char* path) {
  return isSameProgram(static_cast<pid_t>(pid), std::string(path));
}

int setRendererScope(int pid, const char* path) {
  if (!app::isMainThread()) return 0;
  PinState& s = pinState();
  if (pid > 0) {
    if (boundPanel() == nullptr || path == nullptr) return 0;
    if (kRule == Rule::BrushGated && !s.brushActive) return 0;
    if (!matchesNow(pid, path)) return 0;
    s.rendererOwner = static_cast<pid_t>(pid);
    s.rendererPath = std::string(path);
  } else {
    s.rendererOwner = 0;
    s.rendererPath.reset();
    s.pickerOwner = 0;
    s.pickerPath.reset();
  }
  if (kRule != Rule::BrushGated) updateGuard();
  maintainFront();
  return 1;
}

int setPickerScope(int pid, const char* path) {
  if (!app::isMainThread()) return 0;
  PinState& s = pinState();
  if (pid > 0) {
    if (boundPanel() == nullptr || s.rendererOwner <= 0 || path == nullptr) return 0;
    if (!matchesNow(pid, path)) return 0;
    s.pickerOwner = static_cast<pid_t>(pid);
    s.pickerPath = std::string(path);
  } else {
    s.pickerOwner = 0;
    s.pickerPath.reset();
  }
  maintainFront();
  return 1;
}

bool rendererFront() {
  if constexpr (!kHasRendererScope) return false;
  const PinState& s = pinState();
  if (kRule == Rule::BrushGated && !s.brushActive) return false;
  if (s.rendererOwner <= 0 || !s.rendererPath) return false;
  if (app::frontmostApplicationPid() != s.rendererOwner) return false;
  return isSameProgram(s.rendererOwner, s.rendererPath);
}

bool pickerFront() {
  if constexpr (!kHasPickerScope) return false;
  const PinState& s = pinState();
  if (s.rendererOwner <= 0 || !s.rendererPath || s.pickerOwner <= 0 || !s.pickerPath) return false;
  if (app::frontmostApplicationPid() != s.pickerOwner) return false;
  // The picker counts only while the renderer it works for is still the same running program.
  return isSameProgram(s.rendererOwner, s.rendererPath) && isSameProgram(s.pickerOwner, s.pickerPath);
}

bool interactionFront() { return rendererFront() || pickerFront(); }

}  // namespace frontkeeper
