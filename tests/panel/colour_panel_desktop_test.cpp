// The colour dialog of the panel held back on a real X11 desktop: the host shows the panel with a
// colour input (host-sim: a WebKitGTK page whose input opens GTK's colour chooser; host-appkit: an
// NSColorWell that brings up the shared NSColorPanel) and loads the shipped swatchward, xdotool
// clicks the input as the user, and the test's own X connection reads what is mapped.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host_desktop.h"

namespace panel_tests {
namespace {

// A spot inside the host's main window, which stands at 1040,40, 220 x 360.
struct Spot {
  int x;
  int y;
};
constexpr Spot kOnHostMain{1150, 200};

std::vector<std::string> webHostArguments(const std::vector<std::string>& libraries, const std::string& panelAt) {
  std::vector<std::string> args = {"--main-at", "1040,40", "--main-size", "220x360", "--panel-at", panelAt,
                                   "--panel-size", "300x400", "--panel-content", "web"};
  args.insert(args.end(), libraries.begin(), libraries.end());
  return args;
}

// One host with the web panel, ready once its page is.
class Host : public HostProcess {
 public:
  Host(const std::string& display, const std::string& log, const std::vector<std::string>& libraries,
       const std::string& panelAt)
      : HostProcess(display, log, webHostArguments(libraries, panelAt)) {
    // The page is ready once its input is on the screen and its value has reached the title.
    pageReady_ = HostProcess::ready() && waitFor([&] {
      json web = ask("web");
      return web.contains("input") && web["loaded"] == true && !web["value"].get<std::string>().empty();
    }, kSettle);
  }

  bool ready() const { return pageReady_; }
  unsigned long panel() const { return window("panel"); }

  std::int64_t blocked() { return result("zq_guard_blocked_count").get<std::int64_t>(); }
  std::string value() { return ask("web").value("value", ""); }
  json dialogs() { return ask("colour_dialogs").value("dialogs", json::array()); }

 private:
  bool pageReady_ = false;
};

class ColourPanelDesktop : public HostDesktop {
 protected:
  void TearDown() override {
    hosts_.clear();
    HostDesktop::TearDown();
  }

  Host& startHost(const std::vector<std::string>& libraries = {SWATCHWARD_PATH}, const std::string& panelAt = "700,100") {
    const std::string log = scratch_ + "/host-" + std::to_string(hosts_.size()) + ".log";
    hosts_.push_back(std::make_unique<Host>(server_->display(), log, libraries, panelAt));
    EXPECT_TRUE(hosts_.back()->ready()) << "the host with its web panel did not come up; see " << log;
    return *hosts_.back();
  }

  using HostDesktop::click;
  void click(const json& point) {
    ASSERT_TRUE(point.is_object()) << point.dump();
    click(point["x"].get<int>(), point["y"].get<int>());
  }

  // The user clicks the colour input of the host's panel.
  void clickInput(Host& host) {
    json input = host.ask("web")["input"];
    ASSERT_TRUE(input.is_object());
    click({{"x", input["x"].get<int>() + input["width"].get<int>() / 2},
           {"y", input["y"].get<int>() + input["height"].get<int>() / 2}});
  }

  // A colour dialog of the host that the X server shows; null when none is.
  json shownDialog(Host& host) {
    for (const json& dialog : host.dialogs()) {
      if (dialog["xid"].get<unsigned long>() != 0 && probe_->viewable(dialog["xid"].get<unsigned long>())) return dialog;
    }
    return nullptr;
  }

  // A click on the input while guarded: counted once, and after the host has settled nothing of
  // the dialog is on the screen, by the host's own list or by any window of the host's titled as
  // its dialogs are.
  void expectClickHeldBack(Host& host) {
    const std::int64_t before = host.blocked();
    clickInput(host);
    EXPECT_TRUE(waitFor([&] { return host.blocked() == before + 1; }, kSettle)) << "the dialog's show was counted";
    host.ask("settle");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(shownDialog(host).is_null());
    for (unsigned long window : probe_->windowsOf(host.pid())) {
      EXPECT_NE(probe_->title(window), kColourDialogTitle) << window;
    }
    EXPECT_EQ(host.result("zq_guard_visible"), 0);
  }

  // A click on the input outside the guard opens the dialog, counted by nobody.
  json expectClickOpens(Host& host) {
    const std::int64_t before = host.blocked();
    clickInput(host);
    json dialog;
    EXPECT_TRUE(waitFor([&] { return !(dialog = shownDialog(host)).is_null(); }, kSettle)) << "no dialog came up";
    EXPECT_EQ(host.result("zq_guard_visible"), 1);
    EXPECT_EQ(host.blocked(), before);
    return dialog;
  }

  std::vector<std::unique_ptr<Host>> hosts_;
};

TEST_P(ColourPanelDesktop, AGuardedClickIsHeldBackAndTheNextClickAfterTheGuardOpensAWorkingDialog) {
  Host& host = startHost();
  const std::string initial = host.value();
  ASSERT_EQ(host.result("zq_guard_begin 3"), 1);
  expectClickHeldBack(host);
  screenshot("web-panel-guarded");

  host.result("zq_guard_end");
  json dialog = expectClickOpens(host);
  host.ask("settle");
  screenshot("colour-dialog-after-guard");
  // The user picks a colour of the palette and presses Select: the input takes it.
  dialog = shownDialog(host);
  ASSERT_FALSE(dialog.is_null());
  click(dialog["swatch"]);
  // The dialog shows the colour once it has handled the click.
  EXPECT_TRUE(waitFor([&] {
    dialog = shownDialog(host);
    return !dialog.is_null() && dialog["colour"] != initial;
  }, kSettle)) << "the colour chosen in the dialog is still " << initial;
  ASSERT_FALSE(dialog.is_null());
  const std::string picked = dialog["colour"];
  if (dialog["select"].is_null()) {
    // AppKit's colour panel has no button that accepts: the active well takes the colour the
    // moment it is chosen, and the panel stays up.
    ASSERT_EQ(kHostKind, HostKind::AppKit) << "GTK's colour dialog has a Select button";
    EXPECT_TRUE(waitFor([&] { return host.value() == picked; }, kSettle)) << host.value() << " is not " << picked;
    EXPECT_FALSE(shownDialog(host).is_null());
    return;
  }
  click(dialog["select"]);
  EXPECT_TRUE(waitFor([&] { return shownDialog(host).is_null(); }, kSettle));
  EXPECT_TRUE(waitFor([&] { return host.value() == picked; }, kSettle)) << host.value() << " is not " << picked;
}

TEST_P(ColourPanelDesktop, HoldReleaseAndEndFollowThePolicyOnTheRealClock) {
  Host& host = startHost();
  // Held past the two-second deadline that holding arms.
  ASSERT_EQ(host.result("zq_guard_hold 1"), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(2300));
  EXPECT_EQ(host.result("zq_guard_active"), 1);
  expectClickHeldBack(host);

  // Letting go keeps a two-second tail from the last hold.
  ASSERT_EQ(host.result("zq_guard_hold 1"), 1);
  const auto released = std::chrono::steady_clock::now();
  ASSERT_EQ(host.result("zq_guard_hold 0"), 1);
  expectClickHeldBack(host);
  EXPECT_TRUE(waitFor([&] { return host.result("zq_guard_active") == 0; }, 3));
  EXPECT_GE(std::chrono::steady_clock::now() - released, std::chrono::milliseconds(1900));
  expectClickOpens(host);

  // A begin that arms nothing still orders the dialog out.
  ASSERT_EQ(host.result("zq_guard_begin -1"), 1);
  EXPECT_TRUE(waitFor([&] { return shownDialog(host).is_null(); }, kSettle));
  EXPECT_EQ(host.result("zq_guard_active"), 0);

  // End is at once.
  ASSERT_EQ(host.result("zq_guard_hold 1"), 1);
  host.result("zq_guard_end");
  EXPECT_EQ(host.result("zq_guard_active"), 0);
  expectClickOpens(host);
}

TEST_P(ColourPanelDesktop, ADialogOpenWhenTheGuardBeginsIsOrderedOutWithoutAChoice) {
  Host& host = startHost();
  const std::string initial = host.value();
  expectClickOpens(host);
  const std::int64_t before = host.blocked();
  ASSERT_EQ(host.result("zq_guard_begin 1"), 1);
  EXPECT_TRUE(waitFor([&] { return shownDialog(host).is_null(); }, kSettle));
  EXPECT_EQ(host.result("zq_guard_visible"), 0);
  EXPECT_EQ(host.blocked(), before) << "ordering out is never counted";
  // The page's title, which carries the value, reads empty for a moment while the request ends.
  EXPECT_TRUE(waitFor([&] { return host.value() == initial; }, 2)) << "closed without a choice: " << host.ask("web").dump();
  // Off the main thread the guard cannot be armed again, and the deadline stays where it was.
  EXPECT_EQ(host.result("thread zq_guard_begin 3"), 0);
  EXPECT_EQ(host.result("thread zq_guard_hold 1"), 0);
  EXPECT_TRUE(waitFor([&] { return host.result("zq_guard_active") == 0; }, 2));
  expectClickOpens(host);
}

TEST_P(ColourPanelDesktop, BothLibrariesInOneHostKeepThePanelUpAndTheDialogBack) {
  Host& host = startHost({FRONTKEEPER_PATH, SWATCHWARD_PATH});
  ASSERT_EQ(host.result("zq_pin_bind Tavisk"), 1);
  if (kHostKind == HostKind::AppKit) {
    // The user works in the host: a click on its main window makes it the active application, so
    // that the pinned panel has no reason to hide (an AppKit host hides it at once while inactive;
    // the GTK host's panel stays up either way).
    click(kOnHostMain.x, kOnHostMain.y);
    ASSERT_TRUE(waitFor([&] { return host.result("zq_pin_diagnostics")["active"] == true; }, kSettle));
  }
  ASSERT_EQ(host.result("zq_pin_set 1"), 1);
  ASSERT_EQ(host.result("zq_guard_hold 1"), 1);
  expectClickHeldBack(host);
  EXPECT_TRUE(probe_->viewable(host.panel()));
  EXPECT_EQ(host.result("zq_pin_status"), 1);
  if (GetParam() == WindowManager::Openbox) {
    EXPECT_TRUE(waitFor([&] { return probe_->hasState(host.panel(), "_NET_WM_STATE_ABOVE"); }, kSettle));
  }
  host.result("zq_guard_end");
  expectClickOpens(host);
  EXPECT_TRUE(probe_->viewable(host.panel()));
}

TEST_P(ColourPanelDesktop, AnotherProcesssColourDialogIsUnaffected) {
  Host& guarded = startHost();
  Host& other = startHost({SWATCHWARD_PATH}, "300,100");
  ASSERT_EQ(guarded.result("zq_guard_hold 1"), 1);
  const std::int64_t before = guarded.blocked();
  expectClickOpens(other);
  EXPECT_EQ(guarded.blocked(), before);
  EXPECT_EQ(guarded.result("zq_guard_active"), 1);
}

TEST_P(ColourPanelDesktop, TheHostQuittingWhileGuardedEndsCleanly) {
  Host& host = startHost();
  ASSERT_EQ(host.result("zq_guard_hold 1"), 1);
  expectClickHeldBack(host);
  const int pid = host.pid();
  EXPECT_TRUE(host.ask("quit").value("ok", false));
  EXPECT_EQ(host.child().wait(kSettle), 0);
  EXPECT_TRUE(waitFor([&] { return probe_->windowsOf(pid).empty(); }, kSettle));
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, ColourPanelDesktop, ::testing::Values(WindowManager::Openbox, WindowManager::Bare),
                         [](const auto& row) { return wmName(row.param); });

}  // namespace
}  // namespace panel_tests
