// The C interface. Which functions a build exports, and under which prefix, follows from
// build_variant.h; the exports' list in each build's version script keeps everything else hidden.
#include "build_variant.h"

#if FRONTKEEPER_BUILD == FRONTKEEPER_LIGHTING
#include "frontkeeper_lighting.h"
#else
#include "frontkeeper.h"
#endif

#include "diagnostics.h"
#include "front_maintenance.h"
#include "pin_state.h"
#include "platform/app/application.h"
#include "scopes.h"

#include <cstdint>

#define FK_EXPORT extern "C" __attribute__((visibility("default")))
#define FK(name) FRONTKEEPER_EXPORT_NAME(name)

namespace app = platform::app;
using frontkeeper::boundPanel;
using frontkeeper::pinState;

FK_EXPORT int FK(bind)(const char* title) { return frontkeeper::bindPanel(title); }

FK_EXPORT void FK(release)() { frontkeeper::releasePanel(); }

FK_EXPORT int FK(set)(int pinned) {
  if constexpr (frontkeeper::kRule == frontkeeper::Rule::Direct) return frontkeeper::setPinnedDirectly(pinned);
  if (!app::isMainThread() || boundPanel() == nullptr) return 0;
  pinState().pinned = pinned != 0;
  frontkeeper::updateGuard();
  frontkeeper::maintainFront();
  return 1;
}

FK_EXPORT int FK(status)() {
  if (!app::isMainThread() || boundPanel() == nullptr) return -1;
  return pinState().pinned ? 1 : 0;
}

FK_EXPORT std::int64_t FK(level)() {
  if (!app::isMainThread()) return -1;
  app::Window* panel = boundPanel();
  return panel ? app::level(panel) : -1;
}

#if FRONTKEEPER_HAS_FOCUS_AND_ORDER

FK_EXPORT void FK(capture_focus)() { frontkeeper::captureFocus(); }

FK_EXPORT int FK(raise)() { return frontkeeper::raisePanel(); }

FK_EXPORT int FK(front_state)() { return frontkeeper::frontState(); }

FK_EXPORT int FK(minimized)() {
  if (!app::isMainThread()) return 0;
  app::Window* panel = boundPanel();
  return panel && app::isMinimized(panel) ? 1 : 0;
}

#endif

#if FRONTKEEPER_HAS_ENGAGEMENT

FK_EXPORT int FK(brush_active)(int active) {
  if (!app::isMainThread() || boundPanel() == nullptr) return 0;
  pinState().brushActive = active != 0;
  frontkeeper::updateGuard();
  frontkeeper::maintainFront();
  return 1;
}

// Off the main thread the panel is not touched, and nothing is reported visible.
FK_EXPORT int FK(keep_front)() {
  if (!app::isMainThread()) return 0;
  frontkeeper::maintainFront();
  app::Window* panel = boundPanel();
  return panel && app::isVisible(panel) ? 1 : 0;
}

FK_EXPORT const char* FK(diagnostics)() { return frontkeeper::diagnosticsText(); }

#endif

#if FRONTKEEPER_HAS_RENDERER_SCOPE
FK_EXPORT int FK(renderer_scope)(int pid, const char* path) { return frontkeeper::setRendererScope(pid, path); }
#endif

#if FRONTKEEPER_HAS_PICKER_SCOPE
FK_EXPORT int FK(picker_scope)(int pid, const char* path) { return frontkeeper::setPickerScope(pid, path); }
#endif
