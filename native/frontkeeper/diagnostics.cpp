#include "diagnostics.h"

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "build_variant.h"
#include "pin_state.h"
#include "platform/app/application.h"
#include "scopes.h"

namespace frontkeeper {

namespace app = platform::app;

namespace {

// Flags that the plug-in reads as numbers stay numbers; the others are JSON booleans.
int number(bool flag) { return flag ? 1 : 0; }

std::string& diagnosticsStorage() {
  static std::string text;
  return text;
}

}  // namespace

const char* diagnosticsText() {
  if (!app::isMainThread()) return "{}";
  const PinState& s = pinState();
  app::Window* panel = boundPanel();
  app::Window* key = app::keyWindow();

  nlohmann::ordered_json d;
  d["bound"] = number(panel != nullptr);
  d["pinned"] = s.pinned;
  d["brush"] = s.brushActive;
  d["level"] = panel ? app::level(panel) : app::WindowLevel{-1};
  d["original_level"] = s.originalLevel;
  d["visible"] = panel ? app::isVisible(panel) : false;
  d["minimized"] = panel ? app::isMinimized(panel) : false;
  d["key_is_panel"] = number(panel != nullptr && key == panel);
  d["key_number"] = key ? app::windowNumber(key) : std::int64_t{0};
  d["panel_number"] = panel ? app::windowNumber(panel) : std::int64_t{0};
  d["active"] = app::isActive();
  if constexpr (kHasRendererScope) {
    d["hidden"] = app::isHidden();
    d["hides"] = panel ? app::hidesOnDeactivate(panel) : false;
    d["renderer_scoped"] = number(s.rendererOwner > 0 && s.rendererPath.has_value());
    d["renderer_front"] = rendererFront();
  }
  if constexpr (kHasPickerScope) {
    d["picker_front"] = pickerFront();
    d["picker_scoped"] = number(s.pickerOwner > 0 && s.pickerPath.has_value());
  }
  d["timer"] = number(s.guardTimer.has_value());
  // Only where the desktop falls short of what the policy asks of it.
  if (std::vector<std::string> limits = app::desktopLimits(); !limits.empty()) d["desktop_limits"] = limits;

  std::string& text = diagnosticsStorage();
  text = d.dump();
  return text.c_str();
}

}  // namespace frontkeeper
