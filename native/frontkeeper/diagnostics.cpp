/*
 * Gathers the pin state and the live properties of the bound panel and the key window into an
 * ordered entry list, then has the JSON writer turn it into text. Window queries run only after
 * the main-thread check and tolerate a missing panel or key window by putting in fixed values. The
 * text is kept in one static string without a lock, so that check also keeps calls from other
 * threads away from it.
 */
#include "diagnostics.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "build_variant.h"
#include "diagnostics_json.h"
#include "pin_state.h"
#include "platform/app/application.h"
#include "scopes.h"

namespace frontkeeper {

namespace app = platform::app;

namespace {

// Flags that the plug-in reads as numbers stay numbers; the others are JSON booleans.
std::int64_t number(bool flag) { return flag ? 1 : 0; }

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

  DiagnosticsEntries d;
  d.emplace_back("bound", number(panel != nullptr));
  d.emplace_back("pinned", s.pinned);
  d.emplace_back("brush", s.brushActive);
  // An unbound panel reads -1 here, so it cannot be taken for a bound one at level 0.
  d.emplace_back("level", panel ? app::level(panel) : app::WindowLevel{-1});
  d.emplace_back("original_level", s.originalLevel);
  d.emplace_back("visible", panel ? app::isVisible(panel) : false);
  d.emplace_back("minimized", panel ? app::isMinimized(panel) : false);
  // Without the null check, no panel and no key window would compare equal and read as 1.
  d.emplace_back("key_is_panel", number(panel != nullptr && key == panel));
  d.emplace_back("key_number", key ? app::windowNumber(key) : std::int64_t{0});
  d.emplace_back("panel_number", panel ? app::windowNumber(panel) : std::int64_t{0});
  d.emplace_back("active", app::isActive());
  if constexpr (kHasRendererScope) {
    d.emplace_back("hidden", app::isHidden());
    d.emplace_back("hides", panel ? app::hidesOnDeactivate(panel) : false);
    // Needs both parts of the scope: an owner of 0, or an owner without a path, reads as 0.
    d.emplace_back("renderer_scoped", number(s.rendererOwner > 0 && s.rendererPath.has_value()));
    d.emplace_back("renderer_front", rendererFront());
  }
  if constexpr (kHasPickerScope) {
    d.emplace_back("picker_front", pickerFront());
    d.emplace_back("picker_scoped", number(s.pickerOwner > 0 && s.pickerPath.has_value()));
  }
  d.emplace_back("timer", number(s.guardTimer.has_value()));
  // Only where the desktop falls short of what the policy asks of it.
  if (std::vector<std::string> limits = app::desktopLimits(); !limits.empty()) {
    d.emplace_back("desktop_limits", std::move(limits));
  }

  std::string& text = diagnosticsStorage();
  text = diagnosticsJson(d);
  return text.c_str();
}

}  // namespace frontkeeper
