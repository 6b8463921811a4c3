// frontkeeper in the real host on a real X server (Xvfb with openbox), the renderer frontmost and
// 50 other windows on the desktop: the CPU time of one maintenance pass and the X requests it
// sends, measured inside the host (host-sim, or host-appkit in the AppKit build), and the host's
// idle CPU over 10 s with the library bound, beside the same host without it, both running at once.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "support/child.h"
#include "support/wait_for.h"
#include "support/x_server.h"

#include <X11/Xlib.h>

using tavisk::testing::Child;
using tavisk::testing::waitFor;
using tavisk::testing::WindowManager;
using tavisk::testing::XServer;

namespace {

constexpr int kOtherWindows = 50;
constexpr long kPasses = 5000;
constexpr int kIdleSeconds = 10;

// CPU time of every thread of a process, in seconds, to the nanosecond the scheduler counts
// (the clock ticks of /proc/PID/stat are too coarse for a tenth of a per cent over ten seconds).
double processCpu(pid_t pid) {
  double total = 0;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream in(task.path() / "schedstat");
    unsigned long long nanoseconds = 0;
    if (in >> nanoseconds) total += static_cast<double>(nanoseconds) / 1e9;
  }
  return total;
}

nlohmann::json ask(Child& host, const std::string& command) {
  host.writeLine(command);
  std::optional<std::string> line = host.readLine(30);
  return line ? nlohmann::json::parse(*line) : nlohmann::json::object();
}

std::unique_ptr<Child> startHost(const std::string& display, const std::vector<std::string>& libraries) {
  std::vector<std::string> args = {HOST_PROGRAM, "--main-at", "1040,40", "--main-size", "220x360", "--panel-at", "700,200"};
  args.insert(args.end(), libraries.begin(), libraries.end());
  auto host = std::make_unique<Child>(Child::Options{args, {{"DISPLAY", display}}, true, true, "", {}});
  while (std::optional<std::string> line = host->readLine(30)) {
    if (line->find("\"ready\"") != std::string::npos) return host;
  }
  return nullptr;
}

int fail(const char* what) {
  std::fprintf(stderr, "panel_x11_bench: %s\n", what);
  return 1;
}

}  // namespace

int main() {
  const std::string scratch = std::filesystem::temp_directory_path() / ("panel-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(scratch);
  XServer server(WindowManager::Openbox, scratch);
  if (!server.ok()) return fail("no X server");
  const std::string display = server.display();

  Child renderer(Child::Options{{RENDERER_SIM, "--at", "60,60", "--size", "960x600"}, {{"DISPLAY", display}}, true,
                                true, "", {}});
  if (!renderer.readLine(30)) return fail("renderer-sim did not come up");

  // Fifty small windows of another client, as a busy desktop has.
  Display* other = XOpenDisplay(display.c_str());
  if (other == nullptr) return fail("cannot open the display");
  for (int i = 0; i < kOtherWindows; ++i) {
    Window window = XCreateSimpleWindow(other, DefaultRootWindow(other), 20 + (i % 10) * 100, 680 + (i / 10) * 20, 80,
                                        16, 0, 0, 0x808080);
    XMapWindow(other, window);
  }
  XSync(other, False);

  std::unique_ptr<Child> bare = startHost(display, {});
  std::unique_ptr<Child> ticking = startHost(display, {});
  std::unique_ptr<Child> host = startHost(display, {FRONTKEEPER_PATH});
  if (!bare || !ticking || !host) return fail(HOST_NAME " did not come up");
  ask(*ticking, "idle_timer 200");
  ask(*host, "zq_pin_bind Tavisk");
  ask(*host, std::string("zq_pin_renderer_scope ") + std::to_string(renderer.pid()) + " " + RENDERER_SIM);
  Child click(Child::Options{{"xdotool", "mousemove", "200", "400", "click", "1"}, {{"DISPLAY", display}}, false,
                             false, "", {}});
  click.wait(30);
  const bool front = waitFor([&] {
    return ask(*host, "zq_pin_diagnostics")["result"].value("renderer_front", false);
  }, 30);
  if (!front) return fail("the renderer never came to the front");

  nlohmann::json pass = ask(*host, "bench_keep_front " + std::to_string(kPasses));
  std::printf("%s, maintenance pass, renderer frontmost, %d other windows (%ld passes)\n", HOST_NAME, kOtherWindows,
              kPasses);
  std::printf("  CPU per pass:        %.2f us   (goal < 50 us)\n", pass.value("cpu_us_per_pass", -1.0));
  std::printf("  X requests per pass: %.4f      (goal 0 over an unchanged desktop)\n",
              static_cast<double>(pass.value("requests", 0UL)) / static_cast<double>(kPasses));

  // The hosts idle side by side: one bare, one with a do-nothing 5 Hz timer of its loop, one with the
  // library bound and its guard timer running.
  const double bareBefore = processCpu(bare->pid());
  const double tickingBefore = processCpu(ticking->pid());
  const double hostBefore = processCpu(host->pid());
  std::this_thread::sleep_for(std::chrono::seconds(kIdleSeconds));
  const double bareCpu = processCpu(bare->pid()) - bareBefore;
  const double tickingCpu = processCpu(ticking->pid()) - tickingBefore;
  const double hostCpu = processCpu(host->pid()) - hostBefore;
  std::printf("host idle over %d s, library bound and its guard running\n", kIdleSeconds);
  std::printf("  host without the library: %.4f%% of a core\n", 100 * bareCpu / kIdleSeconds);
  std::printf("  host with a bare 5 Hz timer: %.4f%% of a core\n", 100 * tickingCpu / kIdleSeconds);
  std::printf("  host with the library:    %.4f%% of a core\n", 100 * hostCpu / kIdleSeconds);
  std::printf("  added by the library:     %.4f%% of a core   (goal < 0.1%%)\n",
              100 * (hostCpu - bareCpu) / kIdleSeconds);
  // What the library does in its ticks, beyond the loop's own cost of waking five times a second.
  std::printf("  beyond a bare 5 Hz timer: %.4f%% of a core\n", 100 * (hostCpu - tickingCpu) / kIdleSeconds);

  ask(*host, "quit");
  ask(*bare, "quit");
  ask(*ticking, "quit");
  XCloseDisplay(other);
  std::filesystem::remove_all(scratch);
  return 0;
}
