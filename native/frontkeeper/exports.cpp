// The C interface. Each block of functions below is compiled where the build has the feature that
// brings it, under the build's prefix; builds.cmake names the same functions for each feature, and
// the version script it makes for each build keeps everything else hidden. Every export runs
// inside the host: its body goes through the barrier, which turns an exception into the export's
// refusal value.
#include "build_variant.h"

// The build's public header, whose declarations the definitions below must match.
#include FRONTKEEPER_HEADER

#include "diagnostics.h"
#include "export_barrier.h"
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
using native::exportBarrier;

FK_EXPORT int FK(bind)(const char* title) {
  return exportBarrier(0, [&] { return frontkeeper::bindPanel(title); });
}

FK_EXPORT void FK(release)() {
  exportBarrier([] { frontkeeper::releasePanel(); });
}

FK_EXPORT int FK(set)(int pinned) {
  return exportBarrier(0, [&] {
    if constexpr (frontkeeper::kRule == frontkeeper::Rule::Direct) return frontkeeper::setPinnedDirectly(pinned);
    if (!app::isMainThread() || boundPanel() == nullptr) return 0;
    pinState().pinned = pinned != 0;
    frontkeeper::updateGuard();
    frontkeeper::maintainFront();
    return 1;
  });
}

FK_EXPORT int FK(status)() {
  return exportBarrier(-1, [] {
    if (!app::isMainThread() || boundPanel() == nullptr) return -1;
    return pinState().pinned ? 1 : 0;
  });
}

FK_EXPORT std::int64_t FK(level)() {
  return exportBarrier(std::int64_t{-1}, [] {
    if (!app::isMainThread()) return std::int64_t{-1};
    app::Window* panel = boundPanel();
    return panel ? app::level(panel) : std::int64_t{-1};
  });
}

#if FRONTKEEPER_HAS_FOCUS_AND_ORDER

FK_EXPORT void FK(capture_focus)() {
  exportBarrier([] { frontkeeper::captureFocus(); });
}

FK_EXPORT int FK(raise)() {
  return exportBarrier(0, [] { return frontkeeper::raisePanel(); });
}

FK_EXPORT int FK(front_state)() {
  return exportBarrier(-1, [] { return frontkeeper::frontState(); });
}

FK_EXPORT int FK(minimized)() {
  return exportBarrier(0, [] {
    if (!app::isMainThread()) return 0;
    app::Window* panel = boundPanel();
    return panel && app::isMinimized(panel) ? 1 : 0;
  });
}

#endif

#if FRONTKEEPER_HAS_ENGAGEMENT

FK_EXPORT int FK(brush_active)(int active) {
  return exportBarrier(0, [&] {
    if (!app::isMainThread() || boundPanel() == nullptr) return 0;
    pinState().brushActive = active != 0;
    frontkeeper::updateGuard();
    frontkeeper::maintainFront();
    return 1;
  });
}

// Off the main thread the panel is not touched, and nothing is reported visible.
FK_EXPORT int FK(keep_front)() {
  return exportBarrier(0, [] {
    if (!app::isMainThread()) return 0;
    frontkeeper::maintainFront();
    app::Window* panel = boundPanel();
    return panel && app::isVisible(panel) ? 1 : 0;
  });
}

FK_EXPORT const char* FK(diagnostics)() {
  return exportBarrier("{}", [] { return frontkeeper::diagnosticsText(); });
}

#endif

#if FRONTKEEPER_HAS_RENDERER_SCOPE
FK_EXPORT int FK(renderer_scope)(int pid, const char* path) {
  return exportBarrier(0, [&] { return frontkeeper::setRendererScope(pid, path); });
}
#endif

#if FRONTKEEPER_HAS_PICKER_SCOPE
FK_EXPORT int FK(picker_scope)(int pid, const char* path) {
  return exportBarrier(0, [&] { return frontkeeper::setPickerScope(pid, path); });
}
#endif
