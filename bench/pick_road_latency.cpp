// The pick's latency as the user feels it: view-picker started by plugin-sim, with the real
// query-worker and d5-sim behind it and renderer-sim as the renderer, on Xvfb with openbox and 50
// other windows; the I key and the click come from XTest. Four steps of the road, each beside its
// floor taken in the same run from the very same event: for the key and the click a bare X client's
// receipt of the XTest event (XInput2 raw events on the root), for the plug-in's control writes a
// bare inotify waiter's wake on the control file's rename. Every time is on the monotonic clock;
// plugin-sim's timeline is put on it by its startUptime. Prints figures, never a verdict.
//
//   pick_road_latency [picks]
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/descriptor.h"
#include "base/directory_watch.h"
#include "base/system_error.h"
#include "json_io.h"
#include "platform/clock.h"
#include "spawn_timing.h"
#include "support/child.h"
#include "support/environment.h"
#include "support/test_session.h"
#include "support/wait_for.h"
#include "support/x11_probe.h"
#include "support/x_server.h"

// After our headers: its macros (None, Success) clash with their names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using picker::Json;
using base::Descriptor;
using tavisk::testing::Box;
using tavisk::testing::Child;
using tavisk::testing::TestSession;

constexpr int kDefaultPicks = 50;
constexpr int kOtherWindows = 50;
constexpr double kGoal = 2.0;  // each step's 90th percentile at most this many times its floor's
constexpr double kAnswerSeconds = 1.5;  // an I that brings no "activate" by then is pressed again
constexpr double kSettleSeconds = 1.5;  // from "status" to the first press
constexpr int kPresses = 20;
constexpr double kLong = 30;  // generous: a loaded two-core machine starts programs slowly
constexpr const char* kControlName = "control.json";

struct CloseDisplay {
  void operator()(Display* display) const {
    if (display) XCloseDisplay(display);
  }
};
using Connection = std::unique_ptr<Display, CloseDisplay>;

// A thread that sleeps on one descriptor and, each time it wakes, takes the time before anything
// else and then lets `drain` read what came with that time. It stops when the object goes.
class WakeThread {
 public:
  WakeThread(int fd, std::function<void(double)> drain) : drain_(std::move(drain)) {
    if (stop_.get() >= 0) thread_ = std::thread([this, fd] { run(fd); });
  }
  ~WakeThread() {
    if (!running()) return;
    const std::uint64_t one = 1;
    while (::write(stop_.get(), &one, sizeof one) < 0 && errno == EINTR) {
    }
    thread_.join();
  }
  WakeThread(const WakeThread&) = delete;
  WakeThread& operator=(const WakeThread&) = delete;
  bool running() const { return thread_.joinable(); }

 private:
  void run(int fd) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop_.get(), POLLIN, 0}};
    while (true) {
      if (::poll(fds, 2, -1) < 0) continue;
      const double woke = platform::uptimeSeconds();
      if (fds[1].revents != 0) return;
      if (fds[0].revents != 0) drain_(woke);
    }
  }

  Descriptor stop_{::eventfd(0, EFD_CLOEXEC)};
  std::function<void(double)> drain_;
  std::thread thread_;
};

struct Stamp {
  double at = 0;
  unsigned long what = 0;  // a key code, a button, an inotify watch
};

// The first stamp of that kind at or after `since`.
std::optional<double> firstAfter(const std::vector<Stamp>& stamps, unsigned long what, double since) {
  for (const Stamp& stamp : stamps) {
    if (stamp.what == what && stamp.at >= since) return stamp.at;
  }
  return std::nullopt;
}

// The floor of the key and the click: a bare X client that selects the raw key and button presses
// on the root, as the picker does, and only notes when each arrives.
class RawInputFloor {
 public:
  explicit RawInputFloor(const std::string& display) : connection_(XOpenDisplay(display.c_str())) {
    int event = 0;
    int error = 0;
    int major = 2;
    int minor = 2;
    if (!connection_ || !XQueryExtension(connection_.get(), "XInputExtension", &opcode_, &event, &error) ||
        XIQueryVersion(connection_.get(), &major, &minor) != Success) {
      return;
    }
    unsigned char mask[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(mask, XI_RawKeyPress);
    XISetMask(mask, XI_RawButtonPress);
    XIEventMask events{XIAllMasterDevices, sizeof mask, mask};
    XISelectEvents(connection_.get(), DefaultRootWindow(connection_.get()), &events, 1);
    XSync(connection_.get(), False);
    thread_ = std::make_unique<WakeThread>(ConnectionNumber(connection_.get()), [this](double woke) { drain(woke); });
  }
  ~RawInputFloor() { thread_.reset(); }  // before the connection goes

  bool ok() const { return thread_ && thread_->running(); }
  std::optional<double> keyAfter(unsigned keycode, double since) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return firstAfter(keys_, keycode, since);
  }
  std::optional<double> buttonAfter(unsigned button, double since) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return firstAfter(buttons_, button, since);
  }

 private:
  void drain(double woke) {
    Display* display = connection_.get();
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type != GenericEvent || event.xcookie.extension != opcode_ || !XGetEventData(display, &event.xcookie)) {
        continue;
      }
      const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
      std::lock_guard<std::mutex> lock(mutex_);
      const auto detail = static_cast<unsigned long>(raw->detail);
      if (event.xcookie.evtype == XI_RawKeyPress) keys_.push_back({woke, detail});
      if (event.xcookie.evtype == XI_RawButtonPress) buttons_.push_back({woke, detail});
      XFreeEventData(display, &event.xcookie);
    }
  }

  Connection connection_;
  int opcode_ = 0;
  mutable std::mutex mutex_;
  std::vector<Stamp> keys_;
  std::vector<Stamp> buttons_;
  std::unique_ptr<WakeThread> thread_;
};

// The overlay as a user sees it come: a connection of its own that follows the root's children and
// notes each map of an override-redirect window with the size of the render view's client area.
class OverlayWatch {
 public:
  OverlayWatch(const std::string& display, int width, int height)
      : connection_(XOpenDisplay(display.c_str())), width_(width), height_(height) {
    if (!connection_) return;
    XSelectInput(connection_.get(), DefaultRootWindow(connection_.get()), SubstructureNotifyMask);
    XSync(connection_.get(), False);
    thread_ = std::make_unique<WakeThread>(ConnectionNumber(connection_.get()), [this](double woke) { drain(woke); });
  }
  ~OverlayWatch() { thread_.reset(); }

  bool ok() const { return thread_ && thread_->running(); }
  std::optional<double> mappedAfter(double since) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (double at : maps_) {
      if (at >= since) return at;
    }
    return std::nullopt;
  }

 private:
  struct Size {
    int width = 0;
    int height = 0;
  };

  // A window is created with one size and may be resized before it is mapped, so the sizes are
  // followed from creation on; the watch thread alone touches them.
  void drain(double woke) {
    Display* display = connection_.get();
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      switch (event.type) {
        case CreateNotify:
          sizes_[event.xcreatewindow.window] = {event.xcreatewindow.width, event.xcreatewindow.height};
          break;
        case ConfigureNotify:
          sizes_[event.xconfigure.window] = {event.xconfigure.width, event.xconfigure.height};
          break;
        case DestroyNotify:
          sizes_.erase(event.xdestroywindow.window);
          break;
        case MapNotify: {
          const auto size = sizes_.find(event.xmap.window);
          if (!event.xmap.override_redirect || size == sizes_.end()) break;
          if (size->second.width != width_ || size->second.height != height_) break;
          std::lock_guard<std::mutex> lock(mutex_);
          maps_.push_back(woke);
          break;
        }
        default:
          break;
      }
    }
  }

  Connection connection_;
  const int width_;
  const int height_;
  std::map<Window, Size> sizes_;
  mutable std::mutex mutex_;
  std::vector<double> maps_;
  std::unique_ptr<WakeThread> thread_;
};

// The floor of the plug-in's writes: a bare inotify waiter that notes when a new control file is
// renamed into its folder. One instance for the whole run, a watch per pick: closing an instance
// waits for the kernel, which is no part of anyone's wake-up.
class ControlWatch {
 public:
  ControlWatch() {
    try {
      watch_.emplace();
    } catch (const base::SystemError&) {
      return;
    }
    thread_ = std::make_unique<WakeThread>(watch_->descriptor(), [this](double woke) { drain(woke); });
  }
  ~ControlWatch() { thread_.reset(); }

  bool ok() const { return thread_ && thread_->running(); }
  // The watch whose wakes the folder's renames carry; nothing when it cannot be watched.
  std::optional<int> watch(const std::string& folder) {
    if (!watch_) return std::nullopt;
    try {
      return watch_->add(folder, base::Change::MovedIn);
    } catch (const base::SystemError&) {
      return std::nullopt;
    }
  }
  std::optional<double> renamedAfter(int watch, double since) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return firstAfter(renames_, static_cast<unsigned long>(watch), since);
  }

 private:
  void drain(double woke) {
    std::vector<base::WatchEvent> events;
    try {
      events = watch_->read();
    } catch (const base::SystemError&) {
      return;
    }
    for (const base::WatchEvent& event : events) {
      if (!base::any(event.changes, base::Change::MovedIn) || event.name != kControlName) continue;
      std::lock_guard<std::mutex> lock(mutex_);
      renames_.push_back({woke, static_cast<unsigned long>(event.watch)});
    }
  }

  std::optional<base::DirectoryWatch> watch_;
  mutable std::mutex mutex_;
  std::vector<Stamp> renames_;
  std::unique_ptr<WakeThread> thread_;
};

// The user's hand: XTest requests on a connection of the bench's own. A press answers the time
// taken just before its request left, the moment from which both the picker and the floor count.
class Hand {
 public:
  explicit Hand(const std::string& display) : connection_(XOpenDisplay(display.c_str())) {
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    ok_ = connection_ && XTestQueryExtension(connection_.get(), &event, &error, &major, &minor);
  }
  bool ok() const { return ok_; }
  unsigned keycode(KeySym symbol) const { return XKeysymToKeycode(connection_.get(), symbol); }

  // Waits until the server has moved the pointer, so that the press to come lands there.
  void moveTo(int x, int y) {
    XTestFakeMotionEvent(connection_.get(), DefaultScreen(connection_.get()), x, y, CurrentTime);
    XSync(connection_.get(), False);
  }
  double pressKey(unsigned keycode) { return tap(XTestFakeKeyEvent, keycode); }
  double click(unsigned button) { return tap(XTestFakeButtonEvent, button); }

 private:
  // Down, then up, each sent at once; the time is the down's.
  template <typename Fake>
  double tap(Fake fake, unsigned what) {
    const double sent = platform::uptimeSeconds();
    for (Bool down : {True, False}) {
      fake(connection_.get(), what, down, CurrentTime);
      XFlush(connection_.get());
    }
    return sent;
  }

  Connection connection_;
  bool ok_ = false;
};

// One plugin-sim run with --follow --json: its events one by one as they come, then its document.
class PluginRun {
 public:
  explicit PluginRun(const Child::Options& options) : child_(options) {}
  ~PluginRun() { stop(); }
  PluginRun(const PluginRun&) = delete;
  PluginRun& operator=(const PluginRun&) = delete;

  // The next event of the actor and name; nothing when the run ended first or the time ran out.
  std::optional<Json> next(const std::string& actor, const std::string& what, double timeoutSeconds) {
    const double deadline = platform::uptimeSeconds() + timeoutSeconds;
    while (document_.is_null()) {
      const double left = deadline - platform::uptimeSeconds();
      if (left <= 0) return std::nullopt;
      std::optional<std::string> line = child_.readLine(std::min(left, 0.1));
      if (!line) continue;
      std::optional<Json> value = picker::parseJson(*line);
      if (!value || !value->is_object()) continue;
      if (value->contains("events")) {
        document_ = *value;
        break;
      }
      if ((*value)["actor"] == actor && (*value)["what"] == what) return value;
    }
    return std::nullopt;
  }

  // The final document once plugin-sim has ended by itself (null when it printed none).
  Json finish(double timeoutSeconds) {
    next("", "", timeoutSeconds);
    child_.wait(kLong);
    return document_;
  }

  // A run that went wrong ends as a plug-in's cancel does: SIGTERM, which plugin-sim passes on to
  // the picker and the worker and reaps them; the child's own end kills what is still left.
  void stop() {
    if (child_.wait(0)) return;
    child_.kill(SIGTERM);
    child_.wait(kLong);
  }

 private:
  Child child_;
  Json document_;
};

struct Measured {
  double key = 0;
  double keyFloor = 0;
  double armedToOverlay = 0;
  double armedToBegin = 0;
  double armedFloor = 0;
  double approvalToReady = 0;
  double approvalFloor = 0;
  double click = 0;
  double clickFloor = 0;
};

struct Outcome {
  std::optional<Measured> measured;
  std::string failure;  // why not, when not
  int presses = 0;
};

Outcome failed(std::string why, int presses = 0) { return Outcome{std::nullopt, std::move(why), presses}; }

// The first event of the actor and name whose fields pass the test, on the monotonic clock.
std::optional<double> eventAt(const Json& document, const std::string& actor, const std::string& what,
                              const std::function<bool(const Json&)>& test = [](const Json&) { return true; }) {
  for (const Json& event : document["events"]) {
    if (event["actor"] == actor && event["what"] == what && test(event["fields"])) {
      return document["startUptime"].get<double>() + event["t"].get<double>();
    }
  }
  return std::nullopt;
}

// A window manager may hand the focus elsewhere (while it frames a new window, between picks); it is
// asked for as a pager does, until it holds.
bool focusRenderer(tavisk::testing::X11Probe& probe, const std::map<std::string, std::string>& env, unsigned long window) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (tavisk::testing::waitFor([&] { return probe.focusIsIn(window); }, 2)) return true;
    Child::Options options;
    options.args = {"xdotool", "windowactivate", std::to_string(window)};
    options.env = env;
    Child(options).wait(kLong);
  }
  return false;
}

class PickRoad {
 public:
  PickRoad(const std::string& scratch, const std::map<std::string, std::string>& env, unsigned long renderWindow,
        const Box& render, tavisk::testing::X11Probe& probe, Hand& hand, RawInputFloor& input, OverlayWatch& overlay,
        ControlWatch& control)
      : scratch_(scratch), env_(env), renderWindow_(renderWindow), render_(render), probe_(probe), hand_(hand),
        input_(input), overlay_(overlay), control_(control), keycode_(hand.keycode(XK_i)) {
    // The renderer presents its picture inset in its drawable area, as in the pick road's test, so
    // that the approval carries a rectangle of its own inside the client area.
    scenario_ = scratch_ + "/scenario.json";
    const Json presentRect = {{"x", 200}, {"y", 100}, {"width", 1200}, {"height", 700}};
    std::ofstream(scenario_) << Json{{"renderer", {{"metrics", {{"presentRect", presentRect}}}}}}.dump();
  }

  Outcome pick() {
    if (!focusRenderer(probe_, env_, renderWindow_)) return failed("the renderer lost the focus");
    hand_.moveTo(render_.x + render_.width / 2, render_.y + render_.height / 2);
    PluginRun run(pluginOptions());
    std::optional<Json> started = run.next("plugin-sim", "picker started", kLong);
    if (!started) return failed("the picker was not started");
    std::optional<std::string> configText = picker::readBoundedFile((*started)["fields"]["config"].get<std::string>());
    std::optional<Json> config = configText ? picker::parseJson(*configText) : std::nullopt;
    if (!config || !(*config)["control"].is_string()) return failed("no control file in the picker's configuration");
    std::optional<int> watch =
        control_.watch(std::filesystem::path((*config)["control"].get<std::string>()).parent_path().string());
    if (!watch) return failed("the control file's folder cannot be watched");
    std::optional<Json> status = run.next("picker", "status", kLong);
    if (!status) return failed("no \"status\" from the picker");
    if ((*status)["fields"]["accessibility"] != true) return failed("the picker is not trusted for accessibility");

    // A user presses I well after the picker came up: its first reading of the desktop, which
    // comes right after "status", must not be counted as the key's time.
    std::this_thread::sleep_for(std::chrono::duration<double>(kSettleSeconds));
    // Until its first reading of the renderer's focused element has come back from the bus, the
    // picker rightly ignores I: pressed again, as a user would, and the press answered counts.
    double keySent = 0;
    int presses = 0;
    bool activated = false;
    while (!activated && presses < kPresses) {
      keySent = hand_.pressKey(keycode_);
      ++presses;
      activated = run.next("picker", "activate", kAnswerSeconds).has_value();
    }
    if (!activated) return failed("no \"activate\" for I", presses);
    std::optional<Json> ready = run.next("picker", "ready", kLong);
    if (!ready) return failed("no \"ready\"", presses);
    Json rect = (*ready)["fields"]["renderRect"];
    if (!rect["x"].is_number() || !rect["y"].is_number() || !rect["width"].is_number() || !rect["height"].is_number()) {
      return failed("\"ready\" without a render rectangle", presses);
    }
    // Its middle, well inside: the click must count.
    const int x = render_.x + static_cast<int>(rect["x"].get<double>() + rect["width"].get<double>() / 2);
    const int y = render_.y + static_cast<int>(rect["y"].get<double>() + rect["height"].get<double>() / 2);
    hand_.moveTo(x, y);
    const double clickSent = hand_.click(Button1);
    Json document = run.finish(2 * kLong);
    if (!document.is_object()) return failed("plugin-sim printed no document", presses);
    if (document["succeeded"] != true) {
      const std::string reason = document["picker"]["captureReason"].is_string()
                                     ? document["picker"]["captureReason"].get<std::string>()
                                     : "";
      return failed("the road failed: " + (reason.empty() ? "no capture closed" : reason), presses);
    }
    return measure(document, keySent, clickSent, *watch, presses);
  }

 private:
  Child::Options pluginOptions() const {
    Child::Options options;
    options.args = {PLUGIN_SIM, "--picker", VIEW_PICKER, "--owner-path",
                    std::filesystem::canonical(RENDERER_SIM).string(), "--worker", QUERY_WORKER, "--cli", D5_SIM,
                    "--client-size", std::to_string(render_.width) + "x" + std::to_string(render_.height), "--tmpdir",
                    scratch_, "--timeout", "100", "--json", "--follow"};
    options.env = env_;
    options.env["D5SIM_SCENARIO"] = scenario_;
    options.pipeOut = true;
    options.errPath = scratch_ + "/plugin-sim.err";
    return options;
  }

  // Pairs each step with its floor: the same XTest event as the bare client received it, the same
  // rename as the bare waiter woke on it.
  Outcome measure(const Json& document, double keySent, double clickSent, int watch, int presses) const {
    const auto armedWrite = [](const Json& fields) { return fields.contains("armed") && fields["armed"] == true; };
    const auto approvalWrite = [](const Json& fields) {
      return fields.contains("approval") && fields["approval"].contains("ready") && fields["approval"]["ready"] == true;
    };
    const std::optional<double> activate = eventAt(document, "picker", "activate");
    const std::optional<double> armed = eventAt(document, "plug-in", "control", armedWrite);
    const std::optional<double> begin = eventAt(document, "picker", "begin");
    const std::optional<double> approval = eventAt(document, "plug-in", "control", approvalWrite);
    const std::optional<double> ready = eventAt(document, "picker", "ready");
    const std::optional<double> click = eventAt(document, "picker", "click");
    if (!activate || !armed || !begin || !approval || !ready || !click) {
      return failed("a step is missing on the timeline", presses);
    }
    if (*activate < keySent) return failed("\"activate\" answered an earlier press", presses);
    const std::optional<double> mapped = overlay_.mappedAfter(*armed);
    if (!mapped) return failed("no overlay was seen mapped", presses);
    const std::optional<double> keySeen = input_.keyAfter(keycode_, keySent);
    const std::optional<double> clickSeen = input_.buttonAfter(Button1, clickSent);
    const std::optional<double> armedSeen = control_.renamedAfter(watch, *armed);
    const std::optional<double> approvalSeen = control_.renamedAfter(watch, *approval);
    if (!keySeen || !clickSeen || !armedSeen || !approvalSeen) return failed("a floor missed its event", presses);
    Measured m;
    m.key = *activate - keySent;
    m.keyFloor = *keySeen - keySent;
    m.armedToOverlay = *mapped - *armed;
    m.armedToBegin = *begin - *armed;
    m.armedFloor = *armedSeen - *armed;
    m.approvalToReady = *ready - *approval;
    m.approvalFloor = *approvalSeen - *approval;
    m.click = *click - clickSent;
    m.clickFloor = *clickSeen - clickSent;
    return Outcome{m, "", presses};
  }

  const std::string scratch_;
  const std::map<std::string, std::string> env_;
  const unsigned long renderWindow_;
  const Box render_;
  tavisk::testing::X11Probe& probe_;
  Hand& hand_;
  RawInputFloor& input_;
  OverlayWatch& overlay_;
  ControlWatch& control_;
  const unsigned keycode_;
  std::string scenario_;
};

constexpr const char* kHeaderFormat = "%-24s %8s %8s %13s %10s %10s\n";
constexpr const char* kRowFormat = "%-24s %8s %8s %13s %10s %10s  %s\n";

void printRow(const char* name, const std::vector<double>& values, const std::vector<double>& floors,
              const char* floor) {
  const auto ms = [](double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds * 1e3);
    return std::string(text);
  };
  const double p90 = bench::percentile(values, 0.9);
  const double floorP90 = bench::percentile(floors, 0.9);
  char ratio[32];
  std::snprintf(ratio, sizeof ratio, "%.1f", p90 / floorP90);
  char note[96];
  std::snprintf(note, sizeof note, "goal <= %.0f; floor: %s", kGoal, floor);
  std::printf(kRowFormat, name, ms(bench::median(values)).c_str(), ms(p90).c_str(), ms(bench::median(floors)).c_str(),
              ms(floorP90).c_str(), ratio, note);
}

int fail(const std::string& what) {
  std::fprintf(stderr, "pick_road_latency: %s\n", what.c_str());
  return 1;
}

// The scratch directory and everything in it goes with the object, on every way out.
struct Scratch {
  std::string path;
  ~Scratch() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int picks = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultPicks;
  // The floors' threads each have a connection of their own; Xlib's shared state still needs this.
  XInitThreads();
  char pattern[] = "/tmp/pick-road-latency-XXXXXX";
  if (!::mkdtemp(pattern)) return fail("cannot create a scratch directory");
  Scratch scratch{pattern};

  tavisk::testing::XServer server(tavisk::testing::WindowManager::Openbox, scratch.path);
  if (!server.ok()) return fail("no Xvfb with openbox");
  // A session bus with the desktop's accessibility on: the picker is trusted and reads the
  // renderer's focused element over AT-SPI, as in practice.
  TestSession session(TestSession::Display::Headless);
  if (!session.ok() || !session.setAccessibilityEnabled(true)) return fail("no session bus: " + session.error());
  const std::map<std::string, std::string> env = tavisk::testing::exactEnvironment(session.environment(), server.display());
  tavisk::testing::X11Probe probe(server.display());
  Connection others(XOpenDisplay(server.display().c_str()));
  if (!probe.ok() || !others) return fail("cannot open the display");

  // 50 other windows right of the render view, where the user put them, so openbox keeps them there.
  for (int i = 0; i < kOtherWindows; ++i) {
    XSizeHints hints{};
    hints.flags = USPosition | USSize;
    hints.x = 1090 + (i % 5) * 30;
    hints.y = 20 + i * 14;
    hints.width = 60;
    hints.height = 60;
    Window window = XCreateSimpleWindow(others.get(), DefaultRootWindow(others.get()), hints.x, hints.y, 60, 60, 0, 0,
                                        0x808080);
    XSetWMNormalHints(others.get(), window, &hints);
    XStoreName(others.get(), window, ("Other " + std::to_string(i)).c_str());
    XMapWindow(others.get(), window);
  }
  XSync(others.get(), False);

  Child::Options rendererOptions;
  rendererOptions.args = {RENDERER_SIM, "--at", "100,100", "--size", "960x612"};
  rendererOptions.env = env;
  rendererOptions.pipeIn = true;
  rendererOptions.pipeOut = true;
  rendererOptions.errPath = scratch.path + "/renderer.err";
  Child renderer(rendererOptions);
  std::optional<std::string> line = renderer.readLine(kLong);
  if (!line || line->rfind("render ", 0) != 0) return fail("renderer-sim did not come up");
  const unsigned long renderWindow = std::stoul(line->substr(7));
  // Once it has the focus, openbox has framed it; then its client area on the root is where the
  // overlay will lie.
  if (!focusRenderer(probe, env, renderWindow)) return fail("the renderer never got the focus");
  const std::optional<Box> render = probe.rootGeometry(renderWindow);
  if (!render) return fail("the render window has no geometry");

  Hand hand(server.display());
  RawInputFloor input(server.display());
  OverlayWatch overlay(server.display(), render->width, render->height);
  ControlWatch control;
  if (!hand.ok()) return fail("no XTest");
  if (!input.ok()) return fail("no XInput 2 raw events");
  if (!overlay.ok() || !control.ok()) return fail("cannot watch the root or the control file's folder");

  PickRoad road(scratch.path, env, renderWindow, *render, probe, hand, input, overlay, control);
  // One pick first, not counted: the programs and their libraries come from the disk once.
  if (const Outcome warm = road.pick(); !warm.measured) {
    std::fprintf(stderr, "warm-up pick failed: %s\n", warm.failure.c_str());
  }

  std::vector<double> keys, keyFloors, overlays, begins, armedFloors, readies, approvalFloors, clicks, clickFloors;
  std::map<std::string, int> failures;
  int pressedAgain = 0;
  for (int i = 0; i < picks; ++i) {
    const Outcome outcome = road.pick();
    if (outcome.presses > 1) ++pressedAgain;
    if (!outcome.measured) {
      ++failures[outcome.failure];
      continue;
    }
    const Measured& m = *outcome.measured;
    keys.push_back(m.key);
    keyFloors.push_back(m.keyFloor);
    overlays.push_back(m.armedToOverlay);
    begins.push_back(m.armedToBegin);
    armedFloors.push_back(m.armedFloor);
    readies.push_back(m.approvalToReady);
    approvalFloors.push_back(m.approvalFloor);
    clicks.push_back(m.click);
    clickFloors.push_back(m.clickFloor);
  }

  int failedPicks = 0;
  for (const auto& [why, count] : failures) failedPicks += count;
  std::printf(kHeaderFormat, "pick road (ms)", "median", "p90", "floor median", "floor p90", "p90 ratio");
  if (!keys.empty()) {
    const char* xFloor = "a bare client's raw X event";
    const char* fileFloor = "a bare inotify wake";
    printRow("I key -> \"activate\"", keys, keyFloors, xFloor);
    printRow("armed -> overlay mapped", overlays, armedFloors, fileFloor);
    printRow("armed -> \"begin\"", begins, armedFloors, fileFloor);
    printRow("approval -> \"ready\"", readies, approvalFloors, fileFloor);
    printRow("click -> \"click\"", clicks, clickFloors, xFloor);
  }
  std::printf("picks: %zu measured, %d failed (Xvfb, openbox, %d other windows; I pressed again in %d)\n", keys.size(),
              failedPicks, kOtherWindows, pressedAgain);
  for (const auto& [why, count] : failures) std::printf("  %d failed: %s\n", count, why.c_str());
  return keys.empty() ? 1 : 0;
}
