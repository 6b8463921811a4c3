// The view-picker on a real X server (Xvfb) with 50 other windows: the CPU and the X requests of
// one idle and one capturing tick in this process, and the picker program's own CPU while idle
// for 10 seconds with a small and with a large control file, beside a bare 25 Hz loop.
// The X server's share of each request is not counted here; it runs in its own process.
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <xcb/xcb.h>

#include "atspi_accessibility.h"
#include "backend.h"
#include "picker.h"
#include "support/child.h"
#include "support/test_session.h"
#include "support/x_server.h"

// After our headers: its macros (None, Success) clash with their names.
#include <X11/Xlib.h>
#include <X11/Xlib-xcb.h>

using namespace picker;
using tavisk::testing::Child;
using tavisk::testing::TestSession;
using tavisk::testing::WindowManager;
using tavisk::testing::XServer;

namespace {

double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// User and system time of another process (or, with a task, one of its threads), in seconds.
double processCpu(pid_t pid, const std::string& task = "") {
  std::string path = "/proc/" + std::to_string(pid) + (task.empty() ? "" : "/task/" + task) + "/stat";
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  std::size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long utime = 0;
  unsigned long stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoul(field);
    if (i == 15) stime = std::stoul(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void writeText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// A control file of about the size given, valid, its bulk in a member the picker never reads.
std::string controlOfSize(std::size_t bytes) {
  std::string head = R"({"nonce":"bench","armed":true,"pad":")";
  std::string tail = R"("})";
  return head + std::string(bytes - head.size() - tail.size(), 'x') + tail;
}

// The connection's request counter: Xlib and XCB share one sequence, so a request of either
// counts. Reading it is one request of its own, which is taken off.
unsigned requestSequence(xcb_connection_t* c) {
  xcb_get_input_focus_cookie_t cookie = xcb_get_input_focus(c);
  xcb_discard_reply(c, cookie.sequence);
  return cookie.sequence;
}

// The floor of any program that must wake 25 times a second: a child that does nothing but that.
pid_t startBareLoop() {
  pid_t pid = fork();
  if (pid == 0) {
    for (;;) ::poll(nullptr, 0, 40);
  }
  return pid;
}

struct IdleShare {
  double program = 0;
  double bare = 0;
  std::string threads;  // each thread's name and share, for the notes
};

// The CPU seconds of each thread of the process so far, by thread id.
std::map<std::string, double> threadCpu(pid_t pid) {
  std::map<std::string, double> threads;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::string tid = entry.path().filename().string();
    threads[tid] = processCpu(pid, tid);
  }
  return threads;
}

std::string threadName(pid_t pid, const std::string& tid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + tid + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

// The program's CPU over 10 seconds with the control file given, and a bare loop's beside it.
IdleShare measureIdleProgram(const std::string& configPath) {
  Child program(Child::Options{{VIEW_PICKER, "--config", configPath}, {}, false, true, "", {}});
  program.readLine(30);  // "status": it is up
  sleep(2);  // and has settled: its first readings of the bus are behind it
  pid_t bare = startBareLoop();
  sleep(1);
  double before = processCpu(program.pid());
  std::map<std::string, double> threadsBefore = threadCpu(program.pid());
  double bareBefore = processCpu(bare);
  sleep(10);
  IdleShare share{(processCpu(program.pid()) - before) / 10, (processCpu(bare) - bareBefore) / 10, ""};
  for (const auto& [tid, cpu] : threadCpu(program.pid())) {
    double was = threadsBefore.count(tid) ? threadsBefore[tid] : 0;
    char line[128];
    std::snprintf(line, sizeof line, " %s %.2f%%", threadName(program.pid(), tid).c_str(), (cpu - was) / 10 * 100);
    share.threads += line;
  }
  kill(bare, SIGKILL);
  waitpid(bare, nullptr, 0);
  return share;
}


}  // namespace

int main() {
  char pattern[] = "/tmp/picker-x11-bench-XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  std::string scratch = pattern;
  XServer server(WindowManager::Bare, scratch);
  if (!server.ok()) {
    std::fputs("picker_x11_bench: no Xvfb\n", stderr);
    return 1;
  }
  // A session bus with the desktop's accessibility switched on, as the picker runs in practice:
  // trusted, and the renderer's focused element read over AT-SPI.
  TestSession session(TestSession::Display::Headless);
  if (!session.ok() || !session.setAccessibilityEnabled(true)) {
    std::fputs("picker_x11_bench: no session bus\n", stderr);
    return 1;
  }
  session.exportToEnvironment();
  ::setenv("DISPLAY", server.display().c_str(), 1);

  // 50 other windows, spread over the screen but clear of the render view's middle.
  Display* others = XOpenDisplay(nullptr);
  for (int i = 0; i < 50; ++i) {
    Window w = XCreateSimpleWindow(others, DefaultRootWindow(others), 1100 + (i % 5) * 30, 20 + i * 14, 150, 100, 0, 0, 0x808080);
    XStoreName(others, w, ("Other " + std::to_string(i)).c_str());
    XMapWindow(others, w);
  }
  XSync(others, False);

  Child renderer(Child::Options{{RENDERER_SIM, "--at", "100,100", "--size", "960x640"}, {}, true, true, "", {}});
  if (!renderer.readLine(30)) return 1;
  XWarpPointer(others, None, DefaultRootWindow(others), 0, 0, 0, 0, 500, 400);
  XSync(others, False);

  Child host(Child::Options{{"sleep", "600"}, {}, false, false, "", {}});
  std::string control = scratch + "/control.json";
  std::string ownerPath = std::filesystem::canonical(RENDERER_SIM).string();
  writeText(control, controlOfSize(4 * 1024));

  // In-process ticks.
  std::unique_ptr<platform::x11::X11Backend> x11 = platform::x11::X11Backend::open(nullptr, RESOURCES);
  auto accessibility = platform::atspi::makeAtspiAccessibility();
  auto settings = platform::x11::makeNoSystemSettings();
  PickerConfig config;
  config.nonce = "bench";
  config.ownerPath = ownerPath;
  config.control = control;
  config.hostPid = host.pid();
  // Whether a capture runs, as the lines tell it.
  bool capturing = false;
  Picker picker(x11->desktop(*accessibility, *settings), config, [&capturing](std::string_view line) {
    if (getenv("BENCH_EVENTS")) std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    std::string kind = Json::parse(line).value("kind", "");
    if (kind == "begin") capturing = true;
    if (kind == "capture_closed") capturing = false;
  });
  picker.start();
  xcb_connection_t* xcb = XGetXCBConnection(x11->connection().display());
  constexpr int kTicks = 500;
  // As in the program, the events that came are handled before each tick.
  auto tick = [&] {
    x11->mainLoop().dispatchPending();
    picker.tick();
  };
  for (int i = 0; i < 50; ++i) tick();
  unsigned sequence = requestSequence(xcb);
  double start = cpuSeconds();
  for (int i = 0; i < kTicks; ++i) tick();
  double idleTick = (cpuSeconds() - start) / kTicks;
  double idleRequests = static_cast<double>(requestSequence(xcb) - sequence - 1) / kTicks;

  // As in the program: the frontmost application's focused element is kept fresh in the
  // background, so that the key finds a reading.
  for (int i = 0; i < 100; ++i) {
    accessibility->follow(renderer.pid());
    if (accessibility->focusedElement(renderer.pid()).hasElement) break;
    usleep(50000);
  }
  picker.globalKeyDown(platform::desktop::KeyEvent{"i", platform::desktop::Modifier{}, platform::desktop::KeyRepeat::No});
  for (int i = 0; i < 20 && !capturing; ++i) x11->mainLoop().runOnce(0), picker.tick();
  bool captured = capturing;
  for (int i = 0; i < 20; ++i) tick();
  // Fewer: a capturing tick takes far longer, and the capture must not reach its 40-second limit.
  constexpr int kCaptureTicks = 100;
  sequence = requestSequence(xcb);
  start = cpuSeconds();
  for (int i = 0; i < kCaptureTicks; ++i) tick();
  double captureTick = (cpuSeconds() - start) / kCaptureTicks;
  double captureRequests = static_cast<double>(requestSequence(xcb) - sequence - 1) / kCaptureTicks;
  captured = captured && capturing;
  picker.endCapture("captured", SendCancel::No);

  // The program itself, idle for 10 seconds, with a small and with a large control file (near the
  // bound of what the picker reads at all).
  std::string configPath = scratch + "/config.json";
  std::ostringstream configText;
  configText << R"({"nonce":"bench","ownerPath":")" << ownerPath << R"(","control":")" << control << R"(","hostPid":)" << host.pid() << "}";
  writeText(configPath, configText.str());
  IdleShare small = measureIdleProgram(configPath);
  writeText(control, controlOfSize(kInputFileLimit - 64));
  IdleShare large = measureIdleProgram(configPath);

  std::printf("view-picker on Xvfb with 50 other windows (CPU of this process only)\n");
  std::printf("  idle tick:      %8.1f us CPU, %5.1f X requests\n", idleTick * 1e6, idleRequests);
  std::printf("  capturing tick: %8.1f us CPU, %5.1f X requests (goal <= 500 us, no round trip)%s\n", captureTick * 1e6,
              captureRequests, captured ? "" : "  [no capture ran!]");
  std::printf("  program idle over 10 s, 4 KiB control file: %.3f%% of a core, a bare 25 Hz loop beside it %.3f%%\n",
              small.program * 100, small.bare * 100);
  std::printf("    per thread:%s\n", small.threads.c_str());
  std::printf("  program idle over 10 s, 1 MiB control file: %.3f%% of a core, a bare 25 Hz loop beside it %.3f%%\n",
              large.program * 100, large.bare * 100);
  std::printf("    per thread:%s\n", large.threads.c_str());
  std::printf("  (goal: idle <= 0.2%% of a core with either file)\n");
  XCloseDisplay(others);
  std::filesystem::remove_all(scratch);
  return captured ? 0 : 1;
}
