// CPU cost of the view-picker's tick on the simulated desktop: one idle tick and one capturing
// tick, with 200 windows on screen and a 4 KiB control file. The tick runs 25 times a second for
// the picker's whole life, so its idle cost is what the picker costs while nobody picks.
#include <time.h>

#include <cstdio>

#include "picker_test_support.h"

namespace {

using namespace picker;
using namespace picker::testing;

double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// A control file of exactly 4096 bytes, shaped like the plug-in's: the approval, an undo scope,
// a notice and a focus return already handled, and the rest in a member the picker ignores.
std::string controlFile(const Scene& s, const std::string& capture, bool armed) {
  Json control{{"nonce", kNonce}, {"armed", armed}};
  if (!capture.empty()) {
    control["approval"] = Scene::approval(capture, s.renderBounds.width, s.renderBounds.height - 28,
                                          Json{{"x", 0}, {"y", 0}, {"width", 1000}, {"height", 600}});
  }
  control["undoScope"] = Json{{"id", std::string(32, 'a')}, {"expiresAt", 1.0}, {"windowId", 1}, {"ownerPid", 1}};
  control["notice"] = Json{{"id", "seen"}, {"expiresAt", 1.0}, {"text", "提示"}};
  control["focusReturn"] = Json{{"id", "seen"}, {"pid", 1}, {"expiresAt", 1.0}};
  Json history = Json::array();
  for (int i = 0; i < 20; ++i) history.push_back(Json{{"capture", "00000000-0000-0000-0000-00000000000" + std::to_string(i % 10)}, {"at", i}});
  control["history"] = history;
  std::string text = control.dump();
  std::size_t room = 4096 - text.size() - std::string(R"(,"pad":"")").size();
  control["pad"] = std::string(room, 'p');
  return control.dump();
}

void addWindows(Scene& s) {
  // 200 windows in all: the host's, the render window, 100 small windows of other applications
  // in front of it (none over the pointer) and 98 behind it.
  constexpr pid_t kApps = 40;
  for (pid_t app = 0; app < kApps; ++app) s.desktop.addProcess(2000 + app, "/Applications/App" + std::to_string(app));
  for (int i = 0; i < 98; ++i) s.desktop.addWindowAtBack(windowOf(2000 + i % kApps, Rect{10.0 * i, 5.0 * i, 400, 300}));
  for (int i = 0; i < 100; ++i) {
    WindowRecord w = windowOf(2000 + i % kApps, Rect{1300.0 + i % 10, 20.0 + i, 100, 50}, i % 2 ? 0 : 3);
    w.name = "Window " + std::to_string(i);
    s.desktop.addWindow(w);
  }
}

double perTick(Scene& s, int ticks) {
  double start = cpuSeconds();
  for (int i = 0; i < ticks; ++i) s.picker->tick();
  return (cpuSeconds() - start) / ticks;
}

}  // namespace

int main() {
  constexpr int kTicks = 20000;

  Scene idle;
  addWindows(idle);
  writeFile(idle.controlPath, controlFile(idle, "", false));
  idle.start();
  perTick(idle, 500);  // warm the caches
  double idleTick = perTick(idle, kTicks);
  bool stillIdle = !idle.picker->requested() && !idle.openCapture();

  Scene capturing;
  addWindows(capturing);
  capturing.start();
  std::string capture = capturing.begin();
  writeFile(capturing.controlPath, controlFile(capturing, capture, true));
  capturing.tick();
  bool ready = capturing.ready();
  perTick(capturing, 500);
  double captureTick = perTick(capturing, kTicks);
  bool stillCapturing = capturing.ready() && capturing.openCapture() == capture;

  std::size_t windows = idle.desktop.windows(platform::desktop::WindowListScope::OnScreenWithoutDesktop).size();
  std::printf("picker tick on the simulated desktop (%zu windows, control file %zu bytes, %d ticks each)\n", windows,
              readBoundedFile(idle.controlPath).value_or("").size(), kTicks);
  std::printf("  idle tick:      %8.2f us CPU  (target < 200 us)%s\n", idleTick * 1e6, stillIdle ? "" : "  [state left idle!]");
  std::printf("  capturing tick: %8.2f us CPU  (target < 200 us)%s\n", captureTick * 1e6,
              ready && stillCapturing ? "" : "  [capture was not ready throughout!]");
  std::printf("  idle cost at 25 ticks/s: %.3f%% of a core (target < 0.5%%)\n", idleTick * 25 * 100);
  std::printf("  capturing cost at 25 ticks/s: %.3f%% of a core\n", captureTick * 25 * 100);
  return stillIdle && ready && stillCapturing ? 0 : 1;
}
