// Without a window manager the X focus moves only where clients put it: to a window, to the root
// (also where it falls when the window that had it goes), to nobody (None) or to whatever lies under
// the pointer (PointerRoot). The library in the host must follow it from each of those states
// straight to the renderer, with no other event on the desktop to wake it.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host_desktop.h"

// After the others: Xlib's macros (None, Success) clash with their names.
#include <X11/Xlib.h>

namespace panel_tests {
namespace {

constexpr const char* kRendererAt = "60,60";
constexpr const char* kRendererSize = "960x600";
// A spot of the bare root, clear of every window of the test, where the pointer rests: a focus on
// the root hands the keys to the window under the pointer, as PointerRoot does.
constexpr int kBareRootX = 1200;
constexpr int kBareRootY = 750;
// A spot inside the host's main window (at 1040,40, 220 x 360).
constexpr int kHostMainX = 1150;
constexpr int kHostMainY = 200;

// One way the focus leaves the host for no window at all.
struct Leaving {
  const char* name;
  std::function<void(Display*)> apply;
};

void focusAndSync(Display* display, ::Window window) {
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  XSync(display, False);
}

const Leaving kLeavings[] = {
    {"to nobody", [](Display* d) { focusAndSync(d, None); }},
    {"to the pointer", [](Display* d) { focusAndSync(d, PointerRoot); }},
    {"to the root", [](Display* d) { focusAndSync(d, DefaultRootWindow(d)); }},
    {"to the root as the focused window goes",
     [](Display* d) {
       ::Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), kBareRootX - 100, kBareRootY - 50, 20, 20, 0, 0, 0);
       XMapWindow(d, w);
       focusAndSync(d, w);
       XDestroyWindow(d, w);
       XSync(d, False);
     }},
};

class PanelFocusWithoutWindowManager : public HostDesktop {
 protected:
  void SetUp() override {
    HostDesktop::SetUp();
    if (HasFatalFailure()) return;
    user_ = XOpenDisplay(server_->display().c_str());
    ASSERT_NE(user_, nullptr);
  }
  void TearDown() override {
    host_.reset();
    renderer_.reset();
    if (user_) XCloseDisplay(user_);
    HostDesktop::TearDown();
  }

  json diagnostics() { return host_->result("zq_pin_diagnostics"); }

  // The host comes in front with the focus on its main window, and the pointer rests on the bare
  // root. GNUstep's AppKit becomes active when the user clicks one of its windows or a window
  // manager hands it the focus, not when another client puts the X focus on its window: on the
  // AppKit host the user clicks the main window.
  void activateHost(unsigned long mainWindow) {
    if (kHostKind == HostKind::AppKit) {
      for (const char* step : {"mousemove", "click"}) {
        std::vector<std::string> args = {"xdotool", step};
        if (std::string(step) == "mousemove") {
          args.insert(args.end(), {std::to_string(kHostMainX), std::to_string(kHostMainY)});
        } else {
          args.push_back("1");
        }
        Child user(Child::Options{args, env(), false, false, "", {}});
        ASSERT_EQ(user.wait(kSettle), 0);
      }
    }
    XWarpPointer(user_, None, DefaultRootWindow(user_), 0, 0, 0, 0, kBareRootX, kBareRootY);
    focusAndSync(user_, mainWindow);
  }

  Display* user_ = nullptr;
  std::unique_ptr<Child> renderer_;
  std::unique_ptr<HostProcess> host_;
};

TEST_P(PanelFocusWithoutWindowManager, FocusComingStraightToTheRendererFromNoWindowIsFollowed) {
  renderer_ = std::make_unique<Child>(Child::Options{{RENDERER_SIM, "--at", kRendererAt, "--size", kRendererSize},
                                                     env(), true, true, scratch_ + "/renderer.log", {}});
  ASSERT_TRUE(renderer_->readLine(kSettle)) << "renderer-sim did not come up";
  host_ = std::make_unique<HostProcess>(server_->display(), scratch_ + "/host.log",
                                    std::vector<std::string>{"--main-at", "1040,40", "--main-size", "220x360",
                                                             "--panel-at", "700,200", "--panel-size", "300x400",
                                                             FRONTKEEPER_PATH});
  ASSERT_TRUE(host_->ready());
  const unsigned long mainWindow = host_->window("main");
  const unsigned long panelWindow = host_->window("panel");
  ASSERT_EQ(host_->result("zq_pin_bind Tavisk"), 1);
  ASSERT_EQ(host_->result("zq_pin_renderer_scope " + std::to_string(renderer_->pid()) + " " + RENDERER_SIM), 1);
  // Pinned: the panel hides with the host and comes back over the renderer.
  ASSERT_EQ(host_->result("zq_pin_set 1"), 1);

  int round = 0;
  for (const Leaving& leaving : kLeavings) {
    SCOPED_TRACE(leaving.name);
    ++round;
    // A render window the focus has never been on, so that nothing the library asked to hear of
    // before can tell it of the focus coming.
    ASSERT_TRUE(renderer_->writeLine("second"));
    std::optional<std::string> second = renderer_->readLine(kSettle);
    ASSERT_TRUE(second);
    unsigned long secondWindow = 0;
    std::sscanf(second->c_str(), "second %lu", &secondWindow);
    ASSERT_NE(secondWindow, 0u);
    ASSERT_NO_FATAL_FAILURE(activateHost(mainWindow));
    // Active and pinned, the panel is set to hide with the host.
    ASSERT_TRUE(waitFor([&] { return diagnostics()["active"] == true && diagnostics()["hides"] == true; }, kSettle))
        << diagnostics().dump();
    leaving.apply(user_);
    // Nobody is in front: the panel hides with its host. Once the host has handled every event of
    // that, the library reads the focus where it now is, and nothing else happens on the desktop.
    EXPECT_TRUE(waitFor([&] { return diagnostics()["active"] == false && !probe_->viewable(panelWindow); }, kSettle))
        << diagnostics().dump();
    host_->ask("settle");
    ASSERT_EQ(diagnostics()["renderer_front"], false);

    focusAndSync(user_, secondWindow);
    EXPECT_TRUE(waitFor([&] { return diagnostics()["renderer_front"] == true; }, kSettle)) << diagnostics().dump();
    EXPECT_TRUE(waitFor([&] { return probe_->viewable(panelWindow); }, kSettle)) << "the pinned panel stayed hidden";
    // What the user sees: the pinned panel back over the renderer.
    screenshot("renderer-front-" + std::to_string(round));
    ASSERT_TRUE(renderer_->writeLine("unsecond"));
    ASSERT_TRUE(renderer_->readLine(kSettle));
  }
}

INSTANTIATE_TEST_SUITE_P(Desktops, PanelFocusWithoutWindowManager, ::testing::Values(WindowManager::Bare),
                         [](const auto& param) { return wmName(param.param); });

}  // namespace
}  // namespace panel_tests
