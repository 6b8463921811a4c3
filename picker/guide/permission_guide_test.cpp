/*
 * Runs the guide's logic without a toolkit, against a simulated desktop and a window that records
 * what it is told. One SimDesktop serves as accessibility, settings and main loop, so the tests
 * set the trust state, move its clock with advance() and then read the recorded texts. A separate
 * test checks the layout table itself.
 */
#include "permission_guide.h"

#include <gtest/gtest.h>

#include <vector>

#include "sim_desktop.h"

namespace picker::guide {
namespace {

// Remembers what the guide did to its window.
class RecordingWindow : public GuideWindow {
 public:
  void build(const std::string& path) override { builtWith = path; }
  void setStatus(std::string_view text, StatusColour colour) override {
    status = text;
    statusColour = colour;
  }
  void setHint(std::string_view text) override { hint = text; }
  // Keeps the status of that moment, so a guide that presented before its first refresh would be
  // caught with kStatusChecking here.
  void present() override { presentedWithStatus = status; }

  std::string builtWith;
  std::string status = kStatusChecking;
  StatusColour statusColour;
  std::string hint;
  std::string presentedWithStatus;
};

class PermissionGuideTest : public ::testing::Test {
 protected:
  void launch() { guide.applicationDidFinishLaunching(); }
  platform::sim::SimDesktop desktop;
  RecordingWindow window;
  PermissionGuide guide{desktop, desktop, desktop, window, "/opt/vexo/view-picker"};
};

TEST_F(PermissionGuideTest, GrantedPermissionShowsGreenWithTheHeldHintFromTheStart) {
  desktop.setTrusted(true);
  launch();
  EXPECT_EQ(window.builtWith, "/opt/vexo/view-picker");
  EXPECT_EQ(window.presentedWithStatus, "辅助功能：已启用");
  EXPECT_EQ(window.statusColour, (StatusColour{StatusColour::Kind::Custom, {0.12, 0.43, 0.34, 1.0}}));
  EXPECT_EQ(window.hint, kHintHeld);
}

TEST_F(PermissionGuideTest, FollowsTheTrustStateWithinTwoSeconds) {
  desktop.setTrusted(false);
  launch();
  EXPECT_EQ(window.presentedWithStatus, "辅助功能：尚未启用");
  EXPECT_EQ(window.statusColour.kind, StatusColour::Kind::SecondaryLabel);
  EXPECT_EQ(window.hint, kHintMissing);
  desktop.setTrusted(true);
  // 1.9 seconds stay short of the 2-second timer; the further 0.1 reaches it, and just then may
  // the status change.
  desktop.advance(1.9);
  EXPECT_EQ(window.status, "辅助功能：尚未启用");
  desktop.advance(0.1);
  EXPECT_EQ(window.status, "辅助功能：已启用");
  desktop.setTrusted(false);
  desktop.advance(2);
  EXPECT_EQ(window.status, "辅助功能：尚未启用");
  EXPECT_EQ(window.statusColour.kind, StatusColour::Kind::SecondaryLabel);
}

TEST_F(PermissionGuideTest, SettingsThatCannotOpenShowTheFailureHintUntilTheNextCheck) {
  desktop.setTrusted(false);
  launch();
  guide.perform(GuideAction::OpenSettings);
  EXPECT_EQ(desktop.settingsOpened(), 1);
  // A successful opening leaves the hint of the last refresh in place.
  EXPECT_EQ(window.hint, kHintMissing);
  desktop.setSettingsOpenable(false);
  guide.perform(GuideAction::OpenSettings);
  EXPECT_EQ(window.hint, kHintSettingsFailed);
  desktop.advance(2);
  EXPECT_EQ(window.hint, kHintMissing);
}

TEST_F(PermissionGuideTest, RevealShowsTheProgramsFolder) {
  launch();
  guide.perform(GuideAction::Reveal);
  EXPECT_EQ(desktop.revealedPaths(), std::vector<std::string>{"/opt/vexo/view-picker"});
}

TEST_F(PermissionGuideTest, ClosingTheWindowEndsLikeFinish) {
  launch();
  EXPECT_EQ(desktop.timerCount(), 1u);
  EXPECT_TRUE(guide.windowShouldClose());
  EXPECT_TRUE(desktop.terminated());
  EXPECT_EQ(desktop.terminationStatus(), 0);
  // Closing has to cancel the timer as well, since its callback refers to the guide.
  EXPECT_EQ(desktop.timerCount(), 0u);
}

TEST(GuideLayout, ButtonsCarryTheirActionsAndTheWindowFitsEveryElement) {
  int buttons = 0;
  for (const GuideElement& e : kGuideLayout) {
    EXPECT_GE(e.x, 0);
    EXPECT_GE(e.y, 0);
    EXPECT_LE(e.x + e.width, kContentWidth);
    // The heading reaches highest: 419 + 30 = 449 of 480.
    EXPECT_LE(e.y + e.height, kContentHeight);
    // Holds in both directions: a button without an action would do nothing when clicked, and an
    // action on a label would have no button to trigger it.
    EXPECT_EQ(e.kind == ElementKind::Button, e.action != GuideAction::None);
    if (e.kind == ElementKind::Button) ++buttons;
  }
  EXPECT_EQ(buttons, 4);
}

}  // namespace
}  // namespace picker::guide
