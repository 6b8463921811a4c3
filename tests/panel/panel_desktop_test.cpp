// The panel kept in front on a real X11 desktop: the host (host-sim, or host-appkit in the AppKit
// build) loads a shipped frontkeeper build, as the plug-in loads it into the modelling host, renderer-sim stands in for the renderer, xdotool plays
// the user, and the test's own X connection reads what the desktop shows.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "frontkeeper_builds.h"
#include "host_desktop.h"
#include "support/environment.h"
#include "support/test_session.h"

namespace panel_tests {
namespace {

// Where everything stands on the 1280 x 800 screen: the render window on the left, the host's main
// window at the top right, a third application below it, and the panel lying over the render view.
constexpr const char* kRendererAt = "60,60";
constexpr const char* kRendererSize = "960x600";
constexpr const char* kOtherAt = "1040,440";
constexpr const char* kPanelAt = "700,200";
struct Spot {
  int x;
  int y;
};
constexpr Spot kOnRenderer{200, 400};
constexpr Spot kOnHostMain{1150, 200};
constexpr Spot kOnOther{1150, 600};

// Every shipped build, from the frontkeeper build table.
using frontkeeper::Rule;
using frontkeeper::testing::BuildRow;
using frontkeeper::testing::kBuildRows;

// The process among the parent's children that runs the program; 0 when there is none.
int childRunning(int parent, const std::string& program) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The parent pid is the second field after the command name, which is in parentheses.
    std::size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(text.c_str() + close + 1, " %c %d", &state, &ppid) != 2 || ppid != parent) continue;
    std::error_code error;
    if (std::filesystem::read_symlink(entry.path() / "exe", error) == program) return std::stoi(name);
  }
  return 0;
}

class PanelDesktop : public HostDesktop {
 protected:
  void TearDown() override {
    host_.reset();
    other_.reset();
    renderer_.reset();
    HostDesktop::TearDown();
  }

  // A renderer-sim; its first line names its render window once that window has the focus.
  unsigned long startRendererSim(std::unique_ptr<Child>& child, std::vector<std::string> args) {
    args.insert(args.begin(), RENDERER_SIM);
    child = std::make_unique<Child>(Child::Options{args, env(), true, true, scratch_ + "/renderer.log", {}});
    std::optional<std::string> line = child->readLine(kSettle);
    EXPECT_TRUE(line) << "renderer-sim did not come up";
    unsigned long window = 0;
    if (line) std::sscanf(line->c_str(), "render %lu", &window);
    return window;
  }

  void startRenderer() { renderWindow_ = startRendererSim(renderer_, {"--at", kRendererAt, "--size", kRendererSize}); }
  void startOther() { otherWindow_ = startRendererSim(other_, {"--at", kOtherAt, "--size", "220x300", "--title", "Other"}); }

  void startHost(const std::string& library) {
    host_ = std::make_unique<HostProcess>(server_->display(), scratch_ + "/host.log",
                                      std::vector<std::string>{"--main-at", "1040,40", "--main-size", "220x360",
                                                               "--panel-at", kPanelAt, "--panel-size", "300x400",
                                                               library});
    ASSERT_TRUE(host_->ready()) << "the host did not come up with " << library;
    hostPid_ = host_->pid();
    mainWindow_ = host_->window("main");
    panelWindow_ = host_->window("panel");
  }

  json host(const std::string& command) { return host_->ask(command); }
  json result(const std::string& command) { return host_->result(command); }
  json diagnostics(const std::string& prefix = "zq_pin_") { return result(prefix + "diagnostics"); }

  using HostDesktop::click;
  void click(Spot spot) { click(spot.x, spot.y); }

  // The render window is frontmost as far as the window manager says, or under a bare server, by
  // the pointer resting on it. A click the window manager was too busy to see is clicked again, as a
  // user would.
  void bringRendererToFront() {
    click(kOnRenderer);
    if (GetParam() != WindowManager::Openbox) return;
    const auto rendererActive = [&] { return probe_->activeWindow() == renderWindow_; };
    for (int attempt = 0; attempt < 5 && !waitFor(rendererActive, 2.0); ++attempt) click(kOnRenderer);
    ASSERT_TRUE(waitFor(rendererActive, kSettle));
  }

  bool panelAbove(unsigned long other) {
    auto panel = probe_->stackingIndex(panelWindow_);
    auto below = probe_->stackingIndex(other);
    return panel && below && *panel > *below;
  }

  void scopeRenderer(const std::string& prefix = "zq_pin_") {
    ASSERT_EQ(result(prefix + "renderer_scope " + std::to_string(renderer_->pid()) + " " + RENDERER_SIM), 1);
  }

  // The usual start: the renderer, the host with the full build bound to its panel, the renderer
  // scoped and in front.
  void rendererInFront() {
    startRenderer();
    startHost(FRONTKEEPER_PATH);
    ASSERT_EQ(result("zq_pin_bind Tavisk"), 1);
    scopeRenderer();
    bringRendererToFront();
  }

  std::unique_ptr<Child> renderer_;
  std::unique_ptr<Child> other_;
  std::unique_ptr<HostProcess> host_;
  unsigned long renderWindow_ = 0;
  unsigned long otherWindow_ = 0;
  unsigned long mainWindow_ = 0;
  unsigned long panelWindow_ = 0;
  int hostPid_ = 0;
};

class PanelWithWindowManager : public PanelDesktop {};

TEST_P(PanelDesktop, RendererFrontmostKeepsThePanelAboveEveryRendererWindow) {
  ASSERT_NO_FATAL_FAILURE(rendererInFront());
  ASSERT_TRUE(waitFor([&] { return diagnostics()["renderer_front"] == true; }, kSettle)) << diagnostics().dump();
  json d = diagnostics();
  EXPECT_EQ(d["level"], 4);
  EXPECT_EQ(d["hides"], false);
  EXPECT_EQ(d["visible"], true);
  if (GetParam() == WindowManager::Openbox) {
    EXPECT_TRUE(waitFor([&] { return probe_->hasState(panelWindow_, "_NET_WM_STATE_ABOVE"); }, kSettle));
    EXPECT_FALSE(d.contains("desktop_limits")) << d.dump();
  } else {
    EXPECT_EQ(d["desktop_limits"], json::array({"no_window_manager"}));
  }
  EXPECT_TRUE(waitFor([&] { return panelAbove(renderWindow_); }, kSettle));

  // A second render window opened over the panel: the guard timer brings the panel back above it.
  ASSERT_TRUE(renderer_->writeLine("second"));
  std::optional<std::string> second = renderer_->readLine(kSettle);
  ASSERT_TRUE(second);
  unsigned long secondWindow = 0;
  std::sscanf(second->c_str(), "second %lu", &secondWindow);
  ASSERT_NE(secondWindow, 0u);
  EXPECT_TRUE(waitFor([&] { return panelAbove(secondWindow) && probe_->viewable(panelWindow_); }, kSettle));
  screenshot("panel-over-renderer");

  // The host hides the panel behind the library's back: the next guard tick shows it again.
  ASSERT_TRUE(host("window panel hide").value("ok", false));
  EXPECT_TRUE(waitFor([&] { return probe_->viewable(panelWindow_) && panelAbove(secondWindow); }, kSettle));
}

TEST_P(PanelDesktop, CallsOffTheMainThreadAreRefusedAndTouchNothing) {
  startHost(FRONTKEEPER_PATH);
  EXPECT_EQ(result("thread zq_pin_bind Tavisk"), 0);
  EXPECT_EQ(result("zq_pin_status"), -1);
  ASSERT_EQ(result("zq_pin_bind Tavisk"), 1);
  EXPECT_EQ(result("thread zq_pin_set 1"), 0);
  EXPECT_EQ(result("thread zq_pin_status"), -1);
  EXPECT_EQ(result("thread zq_pin_level"), -1);
  EXPECT_EQ(result("thread zq_pin_front_state"), -1);
  EXPECT_EQ(result("thread zq_pin_raise"), 0);
  EXPECT_EQ(result("thread zq_pin_keep_front"), 0);
  EXPECT_EQ(result("thread zq_pin_diagnostics"), json::object());
  result("thread zq_pin_release");
  EXPECT_EQ(result("zq_pin_status"), 0) << "the binding survives a release from another thread";
  EXPECT_EQ(diagnostics()["timer"], 0);
  // Bad input in the real host: a null title, a null path, a pid that is no program.
  EXPECT_EQ(result("zq_pin_bind (null)"), 0);
  EXPECT_EQ(result("zq_pin_renderer_scope 99999999 (null)"), 0);
  EXPECT_EQ(result("zq_pin_renderer_scope 99999999 /bin/true"), 0);
}

// What the plug-in's side may get wrong is answered, never acted on blindly.
TEST_P(PanelDesktop, HostAnswersBadCommandsWithAnError) {
  startHost(FRONTKEEPER_PATH);
  const char* bad[] = {"frobnicate", "zq_pin_set", "zq_pin_set one", "zq_pin_set 1 2", "zq_pin_status now",
                       "zq_pin_renderer_scope x /bin/true", "zq_guard_begin 1", "window nowhere show",
                       "window panel spin", "unload 7", "load /nonexistent/libnothing.so", "bench_keep_front 0"};
  for (const char* command : bad) {
    json answer = host(command);
    EXPECT_EQ(answer.value("ok", true), false) << command << " -> " << answer.dump();
    EXPECT_FALSE(answer.value("error", "").empty()) << command;
  }
  EXPECT_EQ(result("zq_pin_status"), -1) << "nothing was called by the bad commands";
  Child usage(Child::Options{{kHostProgram, "--panel-at", "nowhere"}, env(), false, true, "", {}});
  std::optional<std::string> line = usage.readLine(kSettle);
  ASSERT_TRUE(line);
  EXPECT_EQ(json::parse(*line)["event"], "usage_error");
  EXPECT_EQ(usage.wait(kSettle), 2);
  // Without a display the host says so and exits 3, whatever its toolkit would do there.
  Child headless(Child::Options{{kHostProgram}, {{"DISPLAY", ""}}, false, true, "", {}});
  line = headless.readLine(kSettle);
  ASSERT_TRUE(line);
  EXPECT_EQ(json::parse(*line)["event"], "no_display");
  EXPECT_EQ(headless.wait(kSettle), 3);
}

TEST_P(PanelDesktop, ReleaseGivesBackTheLevelAndHideSettingAndBindingWorksAgain) {
  startHost(FRONTKEEPER_PATH);
  click(kOnHostMain);
  ASSERT_EQ(result("zq_pin_bind Tavisk"), 1);
  ASSERT_EQ(result("zq_pin_set 1"), 1);
  ASSERT_TRUE(waitFor([&] { return diagnostics()["active"] == true && diagnostics()["level"] == 4; }, kSettle));
  if (GetParam() == WindowManager::Openbox) {
    ASSERT_TRUE(waitFor([&] { return probe_->hasState(panelWindow_, "_NET_WM_STATE_ABOVE"); }, kSettle));
  }
  result("zq_pin_release");
  EXPECT_EQ(result("zq_pin_level"), -1);
  json d = diagnostics();
  EXPECT_EQ(d["bound"], 0);
  EXPECT_EQ(d["timer"], 0);
  if (GetParam() == WindowManager::Openbox) {
    EXPECT_TRUE(waitFor([&] { return !probe_->hasState(panelWindow_, "_NET_WM_STATE_ABOVE"); }, kSettle));
    // The saved hide setting (off) is back: leaving the host no longer hides the panel.
    startOther();
    click(kOnOther);
    ASSERT_TRUE(waitFor([&] { return probe_->activeWindow() == otherWindow_; }, kSettle));
    host("settle");
    EXPECT_TRUE(probe_->viewable(panelWindow_));
  }
  EXPECT_EQ(probe_->title(panelWindow_), "Tavisk");
  screenshot("desktop-after-release");
  ASSERT_EQ(result("zq_pin_bind Tavisk"), 1);
  EXPECT_EQ(result("zq_pin_status"), 0);
  EXPECT_EQ(result("zq_pin_level"), 0);
}

TEST_P(PanelDesktop, PanelDestroyedWhileBoundReadsAsUnbound) {
  startHost(FRONTKEEPER_PATH);
  ASSERT_EQ(result("zq_pin_bind Tavisk"), 1);
  ASSERT_EQ(result("zq_pin_set 1"), 1);
  ASSERT_TRUE(host("window panel destroy").value("ok", false));
  host("settle");
  EXPECT_EQ(result("zq_pin_status"), -1);
  json d = diagnostics();
  EXPECT_EQ(d["bound"], 0);
  EXPECT_EQ(d["timer"], 0);
  EXPECT_EQ(result("zq_pin_keep_front"), 0);
  // The guard would have ticked several times by now; the host is still there to answer.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_TRUE(host("windows").value("ok", false));
}

TEST_P(PanelDesktop, HostCrashingWithTheLibraryBoundLeavesNothingOnTheDesktop) {
  startHost(FRONTKEEPER_PATH);
  ASSERT_EQ(result("zq_pin_bind Tavisk"), 1);
  ASSERT_EQ(result("zq_pin_set 1"), 1);
  ASSERT_FALSE(probe_->windowsOf(hostPid_).empty());
  host_->child().writeLine("crash");
  EXPECT_EQ(host_->child().wait(kSettle), 128 + SIGABRT);
  EXPECT_TRUE(waitFor([&] { return probe_->windowsOf(hostPid_).empty(); }, kSettle));
  for (unsigned long window : probe_->rootChildren()) {
    EXPECT_FALSE(probe_->viewable(window) && probe_->title(window) == "Tavisk") << window;
  }
}

TEST_P(PanelDesktop, UnloadingTheBoundLibraryLeavesTheHostRunning) {
  startRenderer();
  startHost(FRONTKEEPER_PATH);
  ASSERT_EQ(result("zq_pin_bind Tavisk"), 1);
  scopeRenderer();
  ASSERT_EQ(result("zq_pin_set 1"), 1);
  ASSERT_TRUE(host("unload 0").value("ok", false));
  // The timer, the observers and the event filter stay valid: the library is never unmapped.
  bringRendererToFront();
  click(kOnHostMain);
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_TRUE(host("windows").value("ok", false));
  EXPECT_FALSE(host_->child().wait(0).has_value()) << "the host died";
  // Loaded again, it finds its state where it was left.
  ASSERT_TRUE(host("load " FRONTKEEPER_PATH).value("ok", false));
  EXPECT_EQ(result("zq_pin_status"), 1);
}

TEST_P(PanelWithWindowManager, SwitchingBetweenRendererHostAndAnotherApplication) {
  startRenderer();
  startOther();
  startHost(FRONTKEEPER_PATH);
  ASSERT_EQ(result("zq_pin_bind Tavisk"), 1);
  scopeRenderer();
  click(kOnHostMain);
  ASSERT_EQ(result("zq_pin_set 1"), 1);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // The renderer in front: the panel is raised over it, kept above it, and does not hide.
    bringRendererToFront();
    EXPECT_TRUE(waitFor([&] { return probe_->viewable(panelWindow_) && panelAbove(renderWindow_); }, kSettle));
    EXPECT_TRUE(waitFor([&] { return probe_->hasState(panelWindow_, "_NET_WM_STATE_ABOVE"); }, kSettle));
    EXPECT_TRUE(waitFor([&] { return diagnostics()["renderer_front"] == true; }, kSettle));
    EXPECT_EQ(diagnostics()["hides"], false);
    // The host in front, pinned: raised, and set to hide when the host is left.
    click(kOnHostMain);
    ASSERT_TRUE(waitFor([&] { return diagnostics()["active"] == true; }, kSettle));
    json d = diagnostics();
    EXPECT_EQ(d["level"], 4);
    EXPECT_EQ(d["hides"], true);
    EXPECT_TRUE(probe_->viewable(panelWindow_));
    // A third application in front: the panel hides with its host.
    click(kOnOther);
    ASSERT_TRUE(waitFor([&] { return probe_->activeWindow() == otherWindow_; }, kSettle));
    EXPECT_TRUE(waitFor([&] { return !probe_->viewable(panelWindow_); }, kSettle));
    EXPECT_EQ(diagnostics()["level"], 0);
  }
  // Hidden at the host's deactivation, the panel comes back over the renderer.
  bringRendererToFront();
  EXPECT_TRUE(waitFor([&] { return probe_->viewable(panelWindow_) && panelAbove(renderWindow_); }, kSettle));
  screenshot("panel-back-over-renderer");
}

TEST_P(PanelWithWindowManager, MinimisedPanelIsLeftAloneUntilRaised) {
  ASSERT_NO_FATAL_FAILURE(rendererInFront());
  ASSERT_TRUE(waitFor([&] { return panelAbove(renderWindow_); }, kSettle));
  ASSERT_TRUE(host("window panel iconify").value("ok", false));
  ASSERT_TRUE(waitFor([&] { return result("zq_pin_minimized") == 1; }, kSettle));
  EXPECT_EQ(result("zq_pin_front_state"), 0);
  // Several guard ticks: the maintenance does not undo the user's minimising.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_FALSE(probe_->viewable(panelWindow_));
  EXPECT_EQ(result("zq_pin_raise"), 1);
  EXPECT_EQ(result("zq_pin_minimized"), 0);
  const auto inFront = [&] { return probe_->viewable(panelWindow_) && panelAbove(renderWindow_); };
  EXPECT_TRUE(waitFor(inFront, kSettle));
  // The window manager hands the restored panel the focus, which makes the host active and lets the
  // panel down from the layer kept above: it must stay in front once that has settled.
  EXPECT_TRUE(waitFor([&] { return diagnostics()["active"] == true; }, kSettle));
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_TRUE(inFront()) << "viewable " << probe_->viewable(panelWindow_) << ", stacking of the panel "
                         << probe_->stackingIndex(panelWindow_).value_or(0) << " and the renderer "
                         << probe_->stackingIndex(renderWindow_).value_or(0) << "; " << diagnostics().dump();
}

TEST_P(PanelWithWindowManager, ModalWindowOrSheetSuspendsBringingForward) {
  startHost(FRONTKEEPER_PATH);
  click(kOnHostMain);
  ASSERT_EQ(result("zq_pin_bind Tavisk"), 1);
  ASSERT_EQ(result("zq_pin_set 1"), 1);
  ASSERT_TRUE(waitFor([&] { return diagnostics()["active"] == true; }, kSettle));
  // Without a modal window, a panel the host hid is brought forward again.
  host("window panel hide");
  EXPECT_EQ(result("zq_pin_keep_front"), 1);
  EXPECT_TRUE(waitFor([&] { return probe_->viewable(panelWindow_); }, kSettle));
  for (const char* dialog : {"modal", "sheet"}) {
    SCOPED_TRACE(dialog);
    ASSERT_TRUE(host(dialog).value("ok", false));
    host("settle");
    host("window panel hide");
    EXPECT_EQ(result("zq_pin_keep_front"), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_FALSE(probe_->viewable(panelWindow_));
    host(std::string("window ") + dialog + " destroy");
    // The focus comes back to the host's window as the window manager hands it on.
    EXPECT_TRUE(waitFor([&] { return result("zq_pin_keep_front") == 1 && probe_->viewable(panelWindow_); }, kSettle));
  }
}

TEST_P(PanelWithWindowManager, RendererKilledWhileFrontmost) {
  ASSERT_NO_FATAL_FAILURE(rendererInFront());
  ASSERT_TRUE(waitFor([&] { return diagnostics()["renderer_front"] == true; }, kSettle));
  renderer_->kill(SIGKILL);
  renderer_->wait(kSettle);
  EXPECT_TRUE(waitFor([&] { return diagnostics()["renderer_front"] == false && diagnostics()["level"] == 0; },
                      kSettle))
      << diagnostics().dump();
  EXPECT_EQ(result("zq_pin_keep_front"), 1);
}

TEST_P(PanelWithWindowManager, WindowManagerRestartedKeepsThePanelAbove) {
  ASSERT_NO_FATAL_FAILURE(rendererInFront());
  ASSERT_TRUE(waitFor([&] { return panelAbove(renderWindow_); }, kSettle));
  ASSERT_TRUE(server_->restartWindowManager());
  bringRendererToFront();
  EXPECT_TRUE(waitFor([&] { return panelAbove(renderWindow_) && probe_->hasState(panelWindow_, "_NET_WM_STATE_ABOVE"); },
                      kSettle));
  EXPECT_TRUE(waitFor([&] { return diagnostics()["renderer_front"] == true; }, kSettle));
}

// The view-picker capturing over the renderer takes the keyboard focus without becoming the active
// window: with the picker scope set, the panel stays raised over the renderer while it works.
TEST_P(PanelWithWindowManager, PanelStaysInFrontWhileThePickerCaptures) {
  // The picker reads the render view's role from the accessibility bus of a session of our own.
  tavisk::testing::TestSession session(tavisk::testing::TestSession::Display::Headless);
  ASSERT_TRUE(session.ok()) << session.error();
  ASSERT_TRUE(session.setAccessibilityEnabled(true));
  const std::map<std::string, std::string> desktop = tavisk::testing::exactEnvironment(session.environment(), server_->display());
  renderer_ = std::make_unique<Child>(Child::Options{{RENDERER_SIM, "--at", kRendererAt, "--size", kRendererSize},
                                                     desktop, true, true, scratch_ + "/renderer.log", {}});
  std::optional<std::string> line = renderer_->readLine(kSettle);
  ASSERT_TRUE(line);
  std::sscanf(line->c_str(), "render %lu", &renderWindow_);
  startHost(FRONTKEEPER_PATH);
  ASSERT_EQ(result("zq_pin_bind Tavisk"), 1);
  scopeRenderer();
  bringRendererToFront();

  const std::string picker = std::filesystem::canonical(VIEW_PICKER).string();
  Child plugin(Child::Options{{PLUGIN_SIM, "--picker", picker, "--no-worker", "--owner-path",
                               std::filesystem::canonical(RENDERER_SIM).string(), "--client-size", "960x572",
                               "--tmpdir", scratch_, "--timeout", "60", "--json", "--follow", "--diagnostics"},
                              desktop, false, true, scratch_ + "/plugin.log", {}});
  int pickerPid = 0;
  ASSERT_TRUE(waitFor([&] { return (pickerPid = childRunning(plugin.pid(), picker)) != 0; }, kSettle));
  ASSERT_EQ(result("zq_pin_picker_scope " + std::to_string(pickerPid) + " " + picker), 1);
  auto waitForPicker = [&](const std::string& what, double timeout) {
    return waitFor([&] {
      std::optional<std::string> event = plugin.readLine(0.2);
      return event && event->find("\"what\":\"" + what + "\"") != std::string::npos;
    }, timeout);
  };
  // The picker's next event that satisfies the test.
  auto nextPickerEvent = [&](const std::function<bool(const json&)>& test) {
    return waitFor([&] {
      std::optional<std::string> text = plugin.readLine(0.2);
      if (!text) return false;
      const json event = json::parse(*text, nullptr, false);
      return event.is_object() && event.value("actor", "") == "picker" && test(event);
    }, 30);
  };
  ASSERT_TRUE(waitForPicker("status", 30));
  // Until its first reading of the focused element has come back from the bus, the picker rightly
  // ignores I: the user presses it again, as a user would. Its key handler reports each key (a
  // "key-state" diagnostic) before it decides, and sends "activate" right after when it takes it;
  // any later diagnostic means it did not, so that the next press never meets a late request.
  bool activated = false;
  for (int attempt = 0; attempt < 20 && !activated; ++attempt) {
    Child key(Child::Options{{"xdotool", "mousemove", std::to_string(kOnRenderer.x), std::to_string(kOnRenderer.y),
                              "key", "i"}, env(), false, false, "", {}});
    ASSERT_EQ(key.wait(kSettle), 0);
    ASSERT_TRUE(nextPickerEvent([](const json& event) {
      return event.value("what", "") == "diagnostic" &&
             event.value("fields", json::object()).value("check", "") == "key-state";
    })) << "the picker did not report the key";
    std::string decision;
    ASSERT_TRUE(nextPickerEvent([&](const json& event) {
      decision = event.value("what", "");
      return decision == "activate" || decision == "diagnostic";
    })) << "the picker's loop stopped after the key";
    activated = decision == "activate";
  }
  ASSERT_TRUE(activated) << "the picker never took the I key";
  ASSERT_TRUE(waitForPicker("ready", 30)) << "the picker never got ready";

  EXPECT_TRUE(waitFor([&] { return diagnostics()["picker_front"] == true; }, kSettle)) << diagnostics().dump();
  json d = diagnostics();
  EXPECT_EQ(d["renderer_front"], false);
  EXPECT_EQ(d["level"], 4);
  EXPECT_EQ(d["hides"], false);
  EXPECT_TRUE(probe_->viewable(panelWindow_));
  EXPECT_TRUE(panelAbove(renderWindow_));
  EXPECT_TRUE(probe_->hasState(panelWindow_, "_NET_WM_STATE_ABOVE"));
  screenshot("panel-while-picking");
}

// Each shipped build, loaded once in the real host: its own exports, its title, its level rule.
TEST_P(PanelWithWindowManager, EveryBuildLoadsAndShowsItsOwnBehaviour) {
  startRenderer();
  startOther();
  for (const BuildRow& build : kBuildRows) {
    SCOPED_TRACE(build.name);
    startHost(build.shippedPath);
    const std::string p = build.prefix;
    EXPECT_EQ(result(p + "status"), -1);
    ASSERT_EQ(result(p + "bind Tavisk"), 1);
    EXPECT_TRUE(waitFor([&] { return probe_->title(panelWindow_) == build.panelTitle; }, kSettle));
    click(kOnHostMain);
    ASSERT_TRUE(waitFor([&] { return probe_->activeWindow() == mainWindow_; }, kSettle));
    host("settle");
    ASSERT_EQ(result(p + "set 1"), 1);
    EXPECT_EQ(result(p + "status"), 1);
    EXPECT_EQ(result(p + "level"), 4);
    EXPECT_TRUE(waitFor([&] { return probe_->hasState(panelWindow_, "_NET_WM_STATE_ABOVE"); }, kSettle));

    const bool hasScope = build.features.rendererScope;
    EXPECT_EQ(host(p + "renderer_scope 0 (null)").value("ok", false), hasScope);
    EXPECT_EQ(host(p + "picker_scope 0 (null)").value("ok", false), build.features.pickerScope);
    if (build.rule == Rule::BrushGated) {
      EXPECT_EQ(result(p + "renderer_scope " + std::to_string(renderer_->pid()) + " " + RENDERER_SIM), 0);
      ASSERT_EQ(result(p + "brush_active 1"), 1);
    }
    if (hasScope) {
      EXPECT_EQ(result(p + "renderer_scope " + std::to_string(renderer_->pid()) + " " + RENDERER_SIM), 1);
    }

    // Another application in front: the builds of the pin-floating and direct rules keep the panel
    // up and raised; the others hide it with the host and lower it.
    click(kOnOther);
    ASSERT_TRUE(waitFor([&] { return probe_->activeWindow() == otherWindow_; }, kSettle));
    const bool floats = build.rule == Rule::PinFloating || build.rule == Rule::Direct;
    EXPECT_TRUE(waitFor([&] { return probe_->viewable(panelWindow_) == floats; }, kSettle));
    EXPECT_EQ(result(p + "level"), floats ? 4 : 0);

    result(p + "release");
    EXPECT_EQ(result(p + "status"), -1);
    EXPECT_TRUE(waitFor([&] { return !probe_->hasState(panelWindow_, "_NET_WM_STATE_ABOVE"); }, kSettle));
    host("quit");
    EXPECT_EQ(host_->child().wait(kSettle), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Desktops, PanelDesktop, ::testing::Values(WindowManager::Openbox, WindowManager::Bare),
                         [](const auto& param) { return wmName(param.param); });
INSTANTIATE_TEST_SUITE_P(Desktops, PanelWithWindowManager, ::testing::Values(WindowManager::Openbox),
                         [](const auto& param) { return wmName(param.param); });

}  // namespace
}  // namespace panel_tests
