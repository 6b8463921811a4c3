// Clicks on the overlay, and the replace mode that waits after its click.
#include "picker.h"

#include <gtest/gtest.h>

#include "capture_expectations.h"
#include "picker_test_support.h"

namespace picker::testing {
namespace {

// Each test gets its own scene. Loops build one per case, because a refused click or a cancelled
// wait ends the state that the next case needs.
class ClickTest : public ::testing::Test {
 protected:
  Scene s;
};

// A click before the approval is reported and swallowed but does not end the capture. The hint
// changes once for the early click and again when the approval arrives.
TEST_F(ClickTest, EarlyClickChangesTheHintAndTheCaptureGoesOn) {
  s.start();
  std::string id = s.begin();
  s.desktop.click(s.client(50, 50));
  ASSERT_EQ(s.kinds().back(), "early_click");
  EXPECT_EQ(s.last()["capture"], id);
  EXPECT_EQ(s.overlayPanel()->drawnTexts(), std::vector<std::string>{"画面准备中，请稍候再点击"});
  s.approve(id);
  EXPECT_TRUE(s.ready());
  EXPECT_EQ(s.overlayPanel()->drawnTexts(), std::vector<std::string>{"左击吸取材质 · Esc / 右键退出"});
  const auto& text = s.overlayPanel()->drawing().back();
  EXPECT_EQ(text.origin, (Point{20, 16}));
  EXPECT_EQ(text.style.fontSize, 14);
  EXPECT_EQ(text.style.foreground, (platform::desktop::Colour{1, 1, 1, 1}));
  EXPECT_EQ(text.style.background, (platform::desktop::Colour{0, 0, 0, 0.65}));
  // The fill is drawn first and the hint last, so the text lies on top of it.
  EXPECT_EQ(s.overlayPanel()->drawing().front().kind, platform::sim::DrawCommand::Kind::Fill);
}

TEST_F(ClickTest, ValidClickReportsClientPointAndEndsThePick) {
  PickerConfig config = s.config();
  config.qaCursorPid = kQaTool;
  s.start(config);
  std::string id = s.begin();
  s.approve(id);
  s.desktop.click(s.client(0, 0));  // the left and top edges are inside
  // The click is reported before capture_closed, and no cancel follows a capture that succeeded.
  ASSERT_EQ(s.kinds(), (std::vector<std::string>{"status", "activate", "begin", "ready", "click", "capture_closed"}));
  Json click = s.events[4]["click"];
  EXPECT_EQ(s.events[4]["capture"], id);
  EXPECT_EQ(click["ok"], true);
  EXPECT_EQ(click["windowId"], s.renderWindow);
  EXPECT_EQ(click["ownerPid"], kRenderer);
  EXPECT_EQ(click["ownerPath"], kRendererPath);
  // True here with qaCursorPid set in the configuration.
  EXPECT_EQ(click["qaCursorException"], true);
  EXPECT_EQ(click["point"], (Json{{"x", 0.0}, {"y", 0.0}}));
  EXPECT_EQ(click["clientSize"], (Json{{"width", 1200.0}, {"height", 732.0}}));
  expectClosed(s.events[5], id, "captured");
  // A pick is over after its click; only replace mode goes on to wait for a resume.
  EXPECT_FALSE(s.picker->replaceWaiting());
  // The renderer gets the focus back, and the click never reached it.
  EXPECT_EQ(s.desktop.frontmostPid(), kRenderer);
  EXPECT_TRUE(s.desktop.deliveredClicks().empty());
  EXPECT_EQ(s.desktop.currentCursor(), "arrow");
}

TEST_F(ClickTest, ClicksOnTheFarEdgesOfTheApprovedRectangleAreOutside) {
  // The rectangle runs from 10 to 10 + 590 = 600 across and from 20 to 20 + 280 = 300 down, so
  // this point is half a point inside both far edges.
  const Point inside{599.5, 299.5};
  // The first lies exactly on the right edge, the second exactly on the bottom edge, and the third
  // half a point left of the left edge.
  const Point cases[] = {{600, 100}, {100, 300}, {9.5, 100}};
  for (const Point& at : cases) {
    Scene scene;
    scene.start();
    std::string id = scene.begin();
    scene.control(Json{{"nonce", kNonce},
                       {"armed", true},
                       {"approval", Scene::approval(id, 1200, 732, Json{{"x", 10}, {"y", 20}, {"width", 590}, {"height", 280}})}});
    scene.tick();
    scene.desktop.click(scene.client(at.x, at.y));
    expectCancelled(scene, id, "点击处不在 D5 渲染画面内");
  }
  Scene scene;
  scene.start();
  std::string id = scene.begin();
  scene.control(Json{{"nonce", kNonce},
                     {"armed", true},
                     {"approval", Scene::approval(id, 1200, 732, Json{{"x", 10}, {"y", 20}, {"width", 590}, {"height", 280}})}});
  scene.tick();
  scene.desktop.click(scene.client(inside.x, inside.y));
  EXPECT_EQ(scene.of("click").size(), 1u);
}

TEST_F(ClickTest, ClickOnACoveredPointIsRefused) {
  s.start();
  std::string id = s.begin();
  s.approve(id);
  // A window of another application lies over the render view, below the overlay's level.
  Point at = s.client(100, 100);
  // The overlay still receives the click, so the picker has to look at what lies beneath it.
  // Placed 10 points up and left of the point, the 50 point window covers it.
  s.desktop.addWindow(windowOf(kOther, Rect{at.x - 10, at.y - 10, 50, 50}));
  s.desktop.click(at);
  expectCancelled(s, id, "点击处被其他窗口遮挡");
}

TEST_F(ClickTest, TheTestToolsCursorWindowDoesNotCover) {
  PickerConfig config = s.config();
  config.qaCursorPid = kQaTool;
  config.qaCursorPath = kQaPath;
  s.start(config);
  std::string id = s.begin();
  s.approve(id);
  Point at = s.client(100, 100);
  // The window lies over the clicked point like the one in the test before, but it belongs to the
  // configured test tool and lets clicks through.
  WindowRecord cursor = windowOf(kQaTool, Rect{at.x - 5, at.y - 5, 128, 128}, 25);
  cursor.name = "Software Cursor";
  s.desktop.setClickThrough(s.desktop.addWindow(cursor));
  s.desktop.click(at);
  EXPECT_EQ(s.of("click").size(), 1u);
}

// A replace click closes its capture without a cancel and leaves the picker waiting. A resume that
// fits turns the wait into a new request, which begins a second capture under a new id.
TEST_F(ClickTest, ReplaceClickWaitsForResumeHandledOncePerId) {
  s.start();
  std::string first = s.begin("o");
  s.approve(first);
  s.desktop.click(s.client(300, 300));
  ASSERT_EQ(s.kinds().back(), "capture_closed");
  EXPECT_EQ(s.last()["reason"], "captured");
  EXPECT_TRUE(s.picker->replaceWaiting());
  EXPECT_TRUE(s.of("cancel").empty());

  // The resume stays valid for 30 s of wall time, far longer than the few ticks used here.
  double later = s.desktop.wallTime() + 30;
  Json resume{{"id", 1}, {"capture", first}, {"mode", "replace"}, {"expiresAt", later},
              {"windowId", s.renderWindow}, {"ownerPid", kRenderer}};
  s.control(Json{{"nonce", kNonce}, {"armed", true}, {"resume", resume}});
  s.tick();
  // The resume turned the wait into a request, and the pointer still rests on the view.
  ASSERT_EQ(s.of("begin").size(), 2u);
  std::string second = s.of("begin").back()["capture"];
  EXPECT_EQ(s.of("begin").back()["mode"], "replace");
  EXPECT_NE(second, first);
  s.approve(second);
  s.desktop.click(s.client(300, 300));
  EXPECT_TRUE(s.picker->replaceWaiting());
  // The same id again does nothing, even for the new capture.
  resume["capture"] = second;
  s.control(Json{{"nonce", kNonce}, {"armed", true}, {"resume", resume}});
  // Five ticks read the control file repeatedly; the capture now fits, so only the id already
  // handled can hold the resume back.
  s.tick(5);
  EXPECT_TRUE(s.picker->replaceWaiting());
  EXPECT_EQ(s.of("begin").size(), 2u);
}

// Each case spoils one member of a resume that would otherwise fit. The string 9999999999 would be
// far in the future as a number, but a string does not count as a time.
TEST_F(ClickTest, ResumesThatDoNotFitAreMarkedHandled) {
  struct Case {
    const char* member;
    Json value;
  };
  const Case cases[] = {
      {"expiresAt", 1.0},  // long past
      {"windowId", 9999},
      {"ownerPid", kOther},
      {"mode", "pick"},
      {"capture", "someone-else"},
      {"expiresAt", "9999999999"},
  };
  for (const Case& c : cases) {
    Scene scene;
    scene.start();
    std::string id = scene.begin("o");
    scene.approve(id);
    scene.desktop.click(scene.client(300, 300));
    ASSERT_TRUE(scene.picker->replaceWaiting());
    Json resume{{"id", "r1"}, {"capture", id}, {"mode", "replace"}, {"expiresAt", scene.desktop.wallTime() + 30},
                {"windowId", scene.renderWindow}, {"ownerPid", kRenderer}};
    resume[c.member] = c.value;
    scene.control(Json{{"nonce", kNonce}, {"armed", true}, {"resume", resume}});
    scene.tick();
    // A resume that does not fit leaves the wait as it was: it neither starts a request nor
    // cancels.
    EXPECT_TRUE(scene.picker->replaceWaiting()) << c.member;
    EXPECT_FALSE(scene.picker->requested()) << c.member;
    // Mending the resume under the same id changes nothing: it was handled.
    resume[c.member] = Json{{"id", "r1"}, {"capture", id}, {"mode", "replace"}, {"expiresAt", scene.desktop.wallTime() + 30},
                            {"windowId", scene.renderWindow}, {"ownerPid", kRenderer}}[c.member];
    scene.control(Json{{"nonce", kNonce}, {"armed", true}, {"resume", resume}});
    scene.tick();
    EXPECT_FALSE(scene.picker->requested()) << c.member;
  }
}

// The capture was already closed by its click, so ending the wait sends a lone cancel that carries
// the id of that finished capture.
TEST_F(ClickTest, WaitingReplaceEndsOnRightClickKeyOrLostWindow) {
  struct Case {
    const char* name;
    std::function<void(Scene&)> act;
    const char* reason;
  };
  const Case cases[] = {
      {"right click elsewhere", [](Scene& sc) { sc.desktop.click(Point{5, 5}, MouseButton::Right); }, "右键取消替换"},
      {"any key", [](Scene& sc) { sc.desktop.pressKey("x"); }, "键盘操作恢复导航"},
      {"window gone", [](Scene& sc) {
         sc.desktop.removeWindow(sc.renderWindow);
         // A lost window is noticed on a tick, while the right click and the key act at once.
         sc.tick();
       }, "已切换应用"},
  };
  for (const Case& c : cases) {
    Scene scene;
    scene.start();
    std::string id = scene.begin("o");
    scene.approve(id);
    scene.desktop.click(scene.client(300, 300));
    ASSERT_TRUE(scene.picker->replaceWaiting());
    std::size_t before = scene.events.size();
    c.act(scene);
    // Exactly one new event: a second capture_closed would fail here.
    ASSERT_EQ(scene.events.size(), before + 1) << c.name;
    EXPECT_EQ(scene.last()["kind"], "cancel") << c.name;
    EXPECT_EQ(scene.last()["capture"], id) << c.name;
    EXPECT_EQ(scene.last()["reason"], c.reason) << c.name;
    EXPECT_FALSE(scene.picker->replaceWaiting()) << c.name;
    EXPECT_FALSE(scene.picker->requested()) << c.name;
  }
}

}  // namespace
}  // namespace picker::testing
