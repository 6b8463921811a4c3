/*
 * Drives the picker through a simulated desktop, from the key press that raises a request to the
 * end of its capture, and compares the events it sends on the way. A test starts a Scene, lets a
 * request begin a capture, changes the control file or the desktop, and then ticks or acts. A
 * request that ends before its capture begins sends no cancel event, while a cancelled capture
 * ends with capture_closed followed by cancel. A tick is 0.04 s, so a limit is pinned down by tick
 * counts just below and just above it.
 */
#include "picker.h"

#include <gtest/gtest.h>

#include <functional>

#include "capture_expectations.h"
#include "picker_test_support.h"

namespace picker::testing {
namespace {

using platform::desktop::MouseEvents;

// gtest builds a new fixture for each test, so s never carries state from one test to another.
// Tests that loop over cases make a Scene per case instead, because an ended request or a changed
// desktop would spill into the next case.
class CaptureTest : public ::testing::Test {
 protected:
  Scene s;
};

TEST_F(CaptureTest, RequestWithoutArmedEndsSilentlyAfterThreeSeconds) {
  s.start();
  s.desktop.pressKey("i");
  ASSERT_EQ(s.kinds().back(), "activate");
  Json activate = s.last();
  EXPECT_EQ(activate["mode"], "pick");
  EXPECT_EQ(activate["ownerPid"], kRenderer);
  EXPECT_EQ(activate["windowId"], s.renderWindow);
  s.tick(74);  // 2.96 s
  EXPECT_TRUE(s.picker->requested());
  // This makes 76 ticks, or 3.04 s, so the limit lies between 2.96 s and 3.04 s.
  s.tick(2);
  EXPECT_FALSE(s.picker->requested());
  // Two events mean that no cancel was sent, since no capture had begun.
  EXPECT_EQ(s.events.size(), 2u);  // status, activate
}

// Withdrawing armed does not end a running capture at once. It is still open 2.96 s after the
// request and is cancelled by 3.04 s.
TEST_F(CaptureTest, ArmedWithdrawnDuringACaptureEndsItThreeSecondsAfterTheRequest) {
  s.start();
  std::string id = s.begin();
  s.control(Json{{"nonce", kNonce}, {"armed", false}});
  // The 73 ticks here are only 2.92 s; the other 0.04 s passes inside begin, before the capture
  // starts.
  s.tick(73);  // 2.96 s after the request
  EXPECT_TRUE(s.openCapture().has_value());
  s.tick(2);
  expectCancelled(s, id, "材质系统尚未就绪");
}

// The pointer stays off the render view, so the request is pending with no capture, and each act
// has to end it without a cancel event.
TEST_F(CaptureTest, RequestEndsSilentlyBeforeItsCaptureBegins) {
  struct Case {
    const char* name;
    std::function<void(Scene&)> act;
  };
  const Case cases[] = {
      {"key press", [](Scene& sc) { sc.desktop.pressKey("x"); }},
      {"another application", [](Scene& sc) { sc.desktop.bringToFront(kOther); }},
      {"trust lost", [](Scene& sc) {
         sc.desktop.setTrusted(false);
         // 25 ticks are 1 s, the time allowed here for the lost trust to be noticed.
         sc.tick(25);
       }},
      {"control file foreign", [](Scene& sc) {
         // The nonce differs from kNonce, so this file does not count as the picker's own.
         sc.control(Json{{"nonce", "x"}});
         sc.tick();
       }},
  };
  for (const Case& c : cases) {
    Scene scene;
    scene.start();
    // With armed set, the pointer's position is what holds the capture back, and the request is
    // still pending when the act comes.
    scene.control(Json{{"nonce", kNonce}, {"armed", true}});
    scene.desktop.movePointer(Point{10, 10});  // not on the render view: no capture begins
    scene.desktop.pressKey("i");
    scene.tick();
    ASSERT_TRUE(scene.picker->requested()) << c.name;
    std::size_t before = scene.events.size();
    c.act(scene);
    EXPECT_FALSE(scene.picker->requested()) << c.name;
    // Status events may follow, as the trust or the control file has changed, but a capture_closed
    // or cancel would fail here.
    for (std::size_t i = before; i < scene.events.size(); ++i) EXPECT_EQ(scene.events[i]["kind"], "status") << c.name;
  }
}

TEST_F(CaptureTest, KeysThatDoNotStartARequest) {
  struct Case {
    std::string characters;
    Modifier modifiers;
    platform::desktop::KeyRepeat repeat;
    bool starts;
  };
  const Case cases[] = {
      {"i", Modifier::None, platform::desktop::KeyRepeat::No, true},
      {"I", Modifier::CapsLock, platform::desktop::KeyRepeat::No, true},
      {"o", Modifier::None, platform::desktop::KeyRepeat::No, true},
      {"i", Modifier::Shift, platform::desktop::KeyRepeat::No, false},
      {"i", Modifier::Command, platform::desktop::KeyRepeat::No, false},
      {"o", Modifier::Option, platform::desktop::KeyRepeat::No, false},
      {"o", Modifier::Control, platform::desktop::KeyRepeat::No, false},
      {"i", Modifier::None, platform::desktop::KeyRepeat::Yes, false},
      {"p", Modifier::None, platform::desktop::KeyRepeat::No, false},
      {"io", Modifier::None, platform::desktop::KeyRepeat::No, false},
  };
  for (const Case& c : cases) {
    Scene scene;
    scene.start();
    scene.desktop.pressKey(c.characters, c.modifiers, c.repeat);
    EXPECT_EQ(scene.picker->requested(), c.starts) << c.characters;
  }
}

// The key must not start a request while someone may be typing: the focus is in a text field, or
// in a group with an editable attribute. The third reply names no role at all, and that counts as
// no viewport focus too.
TEST_F(CaptureTest, NoRequestWhenTheViewportHasNoFocus) {
  const FocusedElement cases[] = {
      {0, true, "AXTextField", std::nullopt},
      {0, true, "AXGroup", "AXContentEditable"},
      {-25212, false, std::nullopt, std::nullopt},
  };
  for (const FocusedElement& focus : cases) {
    Scene scene;
    // Set before start, so the focus is already in place whenever the picker first reads it.
    scene.desktop.setFocusedElement(kRenderer, focus);
    scene.start();
    scene.desktop.pressKey("i");
    EXPECT_FALSE(scene.picker->requested());
  }
}

// The window is 1200 by 760 with its corner at (100, 80), measured from the top. The overlay's
// frame is measured from the bottom, so its y is 900 - 840 = 60. With a height of 732 its top edge
// is at 792, and the 28 points left out are all at the top of the window.
TEST_F(CaptureTest, BeginLaysTheOverlayOverTheClientArea) {
  s.start();
  // The key o asks for replace mode; i asks for pick.
  std::string id = s.begin("o");
  ASSERT_FALSE(id.empty());
  Json begin = s.of("begin").back();
  EXPECT_EQ(begin["mode"], "replace");
  EXPECT_EQ(begin["windowId"], s.renderWindow);
  EXPECT_EQ(begin["ownerPid"], kRenderer);
  EXPECT_EQ(id.size(), 36u);
  SimPanel* overlay = s.overlayPanel();
  ASSERT_NE(overlay, nullptr);
  // As wide as the window, 28 points less high (the height clicks are measured in), bottom edges
  // together (main top is 900).
  EXPECT_EQ(overlay->frame(), (Rect{100, 900 - (80 + 760), 1200, 760 - 28}));
  EXPECT_EQ(overlay->level(), 4);
  EXPECT_EQ(overlay->title(), "Vexo Tavisk · D5画面吸管");
  // Clear and not opaque, the overlay leaves the render view visible while it still takes the
  // mouse.
  EXPECT_EQ(overlay->opacity(), platform::desktop::Opacity::NonOpaque);
  EXPECT_EQ(overlay->background(), (platform::desktop::Colour{0, 0, 0, 0}));
  EXPECT_EQ(overlay->shadow(), platform::desktop::Shadow::None);
  EXPECT_EQ(overlay->hidesOnDeactivate(), platform::desktop::HideOnDeactivate::No);
  EXPECT_EQ(overlay->mouseMovedEvents(), platform::desktop::MouseMovedEvents::Accepted);
  EXPECT_EQ(overlay->mouseEvents(), MouseEvents::Taken);
  EXPECT_TRUE(overlay->isVisible());
  EXPECT_TRUE(overlay->isKey());
  EXPECT_EQ(overlay->alpha(), 1);
  ASSERT_EQ(overlay->trackingAreas().size(), 1u);
  EXPECT_EQ(overlay->trackingAreas()[0].second, 0x287u);
  // Showing the overlay puts the picker's own process in front, which is why tests that need the
  // renderer in front during a capture have to bring it there.
  EXPECT_EQ(s.desktop.frontmostPid(), s.desktop.ownPid());
  EXPECT_EQ(s.desktop.currentCursor(), "paint_bucket_blue");
  EXPECT_EQ(overlay->drawnTexts(), std::vector<std::string>{"正在准备吸管，请稍候…"});
}

// A window server that names the frame's insets (borders on every side) has the overlay laid on
// the client area they leave, and clicks measured from its top-left corner.
TEST_F(CaptureTest, FrameInsetsPlaceTheOverlayOnTheClientArea) {
  // The insets are 1 at each side, 20 at the top and 5 at the bottom. The window spans (100, 80)
  // to (1300, 840), which leaves a client area 1200 - 2 = 1198 wide and 760 - 25 = 735 high.
  s.desktop.window(s.renderWindow).frameInsets = platform::desktop::Insets{1, 20, 1, 5};
  s.start();
  std::string id = s.begin();
  ASSERT_FALSE(id.empty());
  SimPanel* overlay = s.overlayPanel();
  ASSERT_NE(overlay, nullptr);
  // The client area is (101, 100) to (1299, 835) in top-left coordinates; main top is 900.
  EXPECT_EQ(overlay->frame(), (Rect{101, 900 - 835, 1198, 735}));
  // The plug-in's client width is the client area's: 2 points less than the frame passes.
  s.control(Json{{"nonce", kNonce},
                 {"armed", true},
                 {"approval", Scene::approval(id, 1198, 735, Json{{"x", 0}, {"y", 0}, {"width", 1198}, {"height", 735}})}});
  s.tick();
  ASSERT_TRUE(s.ready());
  // The screen point is (141, 130), and less the client corner (101, 100) that is (40, 30).
  // Measured below a 28 point title bar it would have been (41, 22), so the result shows that the
  // insets were used.
  s.desktop.click(Point{101 + 40, 100 + 30});
  std::vector<Json> clicks = s.of("click");
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0]["click"]["point"], (Json{{"x", 40.0}, {"y", 30.0}}));
}

// One request serves the whole test. It is not dropped while the pointer is elsewhere or the view
// is covered, and its capture begins on the first tick that finds the pointer on a free part of
// the view.
TEST_F(CaptureTest, NoBeginUntilThePointerRestsOnTheUnobstructedView) {
  s.start();
  s.desktop.movePointer(Point{50, 50});  // outside the render window
  // An empty id means that no capture began; the request itself stays pending for the steps below.
  EXPECT_TRUE(s.begin().empty());
  // The cover spans x 600 to 900 and y 400 to 700, so (700, 500) lies within the render window but
  // under another application's window.
  std::int64_t cover = s.desktop.addWindow(windowOf(kOther, Rect{600, 400, 300, 300}));
  s.desktop.movePointer(Point{700, 500});
  s.tick();
  EXPECT_TRUE(s.of("begin").empty());
  s.desktop.removeWindow(cover);
  s.tick();
  EXPECT_EQ(s.of("begin").size(), 1u);
}

TEST_F(CaptureTest, ApprovalForAnotherCaptureIsIgnoredUntilTheTimeout) {
  s.start();
  std::string id = s.begin();
  // An approval that names another capture neither makes this one ready nor ends it.
  s.approve("another-capture");
  EXPECT_FALSE(s.ready());
  // 998 ticks are 39.92 s, and the tick inside approve brings that to 39.96 s.
  s.tick(998);  // 39.96 s after the begin, and a little more for rounding
  EXPECT_TRUE(s.openCapture().has_value());
  // Three more ticks reach 40.08 s, so the timeout falls between the two checks.
  s.tick(3);
  expectCancelled(s, id, "等待吸取超时");
  EXPECT_EQ(s.overlayPanel(), nullptr);
  EXPECT_EQ(s.desktop.currentCursor(), "arrow");
}

// The size is given relative to the render window, while rect is in client points and relies on
// the window being 1200 wide.
struct ApprovalCase {
  const char* name;
  double widthDelta;   // client width − window width
  double heightDelta;  // window height − client height
  Json rect;           // null: the whole client area
  const char* reason;  // nullptr: accepted
};

class ApprovalTest : public ::testing::TestWithParam<ApprovalCase> {};

TEST_P(ApprovalTest, ChecksTheClientSizeAndTheRectangle) {
  const ApprovalCase& c = GetParam();
  Scene s;
  s.start();
  std::string id = s.begin();
  // The width may differ by one point: 1201 passes against 1200, while 1198.5 is refused.
  double width = s.renderBounds.width + c.widthDelta;
  // The height may be up to 80 points less than the window's 760 but not more than it: 680 passes,
  // while 679 and 761 are refused.
  double height = s.renderBounds.height - c.heightDelta;
  Json rect = c.rect.is_null() ? Json{{"x", 0}, {"y", 0}, {"width", width}, {"height", height}} : c.rect;
  s.control(Json{{"nonce", kNonce}, {"armed", true}, {"approval", Scene::approval(id, width, height, rect)}});
  s.tick();
  // A null reason marks an accepted case. Then ready has to be the last event and carry the
  // rectangle unchanged.
  if (!c.reason) {
    EXPECT_TRUE(s.ready());
    ASSERT_EQ(s.kinds().back(), "ready");
    EXPECT_EQ(s.last()["renderRect"], rect);
    // The overlay takes the approved size, which clicks are then measured in.
    EXPECT_EQ(s.overlayPanel()->frame().width, width);
    EXPECT_EQ(s.overlayPanel()->frame().height, height);
    return;
  }
  // A failed check ends the capture and its request, rather than leaving them to wait for a better
  // approval.
  expectCancelled(s, id, c.reason);
  EXPECT_FALSE(s.picker->requested());
}

// The rectangle may touch the right edge, 200 + 1000 = 1200, but not pass it, 201 + 1000 = 1201.
// The case names become part of the test names, so gtest needs them unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Bounds, ApprovalTest,
    ::testing::Values(
        ApprovalCase{"WidthOffByOne", 1, 28, nullptr, nullptr},
        ApprovalCase{"WidthOffByOneAndAHalf", -1.5, 28, nullptr, "画面尺寸不匹配"},
        ApprovalCase{"HeightEightyLess", 0, 80, nullptr, nullptr},
        ApprovalCase{"HeightEightyOneLess", 0, 81, nullptr, "画面尺寸不匹配"},
        ApprovalCase{"HeightAboveWindow", 0, -1, nullptr, "画面尺寸不匹配"},
        ApprovalCase{"RectToTheRightEdge", 0, 28, Json{{"x", 200}, {"y", 0}, {"width", 1000}, {"height", 100}}, nullptr},
        ApprovalCase{"RectOnePointBeyond", 0, 28, Json{{"x", 201}, {"y", 0}, {"width", 1000}, {"height", 100}},
                     "D5 渲染画面范围尚未核对"},
        ApprovalCase{"RectWithStringX", 0, 28, Json{{"x", "0"}, {"y", 0}, {"width", 10}, {"height", 10}},
                     "D5 渲染画面范围尚未核对"},
        ApprovalCase{"RectNegativeY", 0, 28, Json{{"x", 0}, {"y", -1}, {"width", 10}, {"height", 10}},
                     "D5 渲染画面范围尚未核对"},
        ApprovalCase{"RectEmpty", 0, 28, Json{{"x", 0}, {"y", 0}, {"width", 0}, {"height", 10}},
                     "D5 渲染画面范围尚未核对"},
        ApprovalCase{"RectNotAnObject", 0, 28, Json::array({0, 0, 10, 10}), "D5 渲染画面范围尚未核对"}),
    [](const ::testing::TestParamInfo<ApprovalCase>& param) { return std::string(param.param.name); });

TEST_F(CaptureTest, MissingOrMistypedClientSizeReadsZero) {
  s.start();
  std::string id = s.begin();
  Json approval = Scene::approval(id, 0, 0, Json{{"x", 0}, {"y", 0}, {"width", 10}, {"height", 10}});
  // The width is a string and reads as 0, which is far from 1200. The height is a proper 732, so
  // the width alone causes the refusal.
  approval["clientSize"] = Json{{"width", "1200"}, {"height", 732}};
  s.control(Json{{"nonce", kNonce}, {"armed", true}, {"approval", approval}});
  s.tick();
  expectCancelled(s, id, "画面尺寸不匹配");
}

TEST_F(CaptureTest, RejectionEndsTheCaptureEvenWhenReady) {
  s.start();
  std::string id = s.begin();
  s.approve(id);
  ASSERT_TRUE(s.ready());
  // The rectangle has no members, yet the reason expected below is the rejection's, so the flag
  // decides before the rectangle is looked at.
  Json approval = Scene::approval(id, 1200, 732, Json::object());
  approval["rejected"] = true;
  s.control(Json{{"nonce", kNonce}, {"armed", true}, {"approval", approval}});
  s.tick();
  expectCancelled(s, id, "当前编辑或画面不能拾取");
}

TEST_F(CaptureTest, KeyDuringCaptureEndsItAndNeverReachesTheRenderer) {
  s.start();
  std::string id = s.begin();
  s.desktop.pressKey("a");
  // No tick passes between the key and this check, so the key press itself ends the capture.
  expectCancelled(s, id, "键盘操作恢复导航");
  // Looks through the keys the desktop delivered, since the one that ended the capture must be
  // swallowed and not also act in the renderer.
  for (const auto& key : s.desktop.deliveredKeys()) EXPECT_NE(key.event.charactersIgnoringModifiers, "a");
  EXPECT_EQ(s.desktop.frontmostPid(), kRenderer);
}

TEST_F(CaptureTest, RightClickOnTheOverlayCancels) {
  s.start();
  std::string id = s.begin();
  s.approve(id);
  s.desktop.click(s.client(10, 10), MouseButton::Right);
  expectCancelled(s, id, "已取消");
  // The overlay takes the right click, so it does not open anything in the window beneath.
  EXPECT_TRUE(s.desktop.deliveredClicks().empty());
}

TEST_F(CaptureTest, ForeignOrMissingControlFileEndsTheCapture) {
  s.start();
  std::string id = s.begin();
  // armed stays true, so only the foreign nonce can end the capture.
  s.control(Json{{"nonce", "someone-else"}, {"armed", true}});
  s.tick();
  expectCancelled(s, id, "控制连接不可用");
  // A request cannot proceed until a valid file appears again.
  std::filesystem::remove(s.controlPath);
  s.desktop.pressKey("i");
  s.tick();
  EXPECT_FALSE(s.picker->requested());
}

TEST_F(CaptureTest, WindowThatMovesOrResizesEndsTheCapture) {
  // With the overlay in front the moved window no longer counts as the render window at all; with
  // the renderer in front again it is the same render window, changed.
  for (int rendererFront = 0; rendererFront < 2; ++rendererFront) {
    for (int resize = 0; resize < 2; ++resize) {
      Scene scene;
      scene.start();
      std::string id = scene.begin();
      // Bringing the renderer forward does not end the capture, unlike activating another
      // application, so the change below is what ends it.
      if (rendererFront) scene.desktop.bringToFront(kRenderer);
      ASSERT_TRUE(scene.openCapture().has_value());
      Rect& bounds = *scene.desktop.window(scene.renderWindow).bounds;
      if (resize) {
        bounds.height += 10;
      } else {
        bounds.x += 1;
      }
      scene.tick();
      expectCancelled(scene, id, rendererFront ? "窗口已变化" : "已切换窗口");
    }
  }
}

TEST_F(CaptureTest, ClickAfterTheWindowChangedIsRefused) {
  s.start();
  std::string id = s.begin();
  s.approve(id);
  // No tick follows this change, so the click has to compare the window's bounds itself instead of
  // relying on the last periodic check.
  s.desktop.window(s.renderWindow).bounds->y += 2;
  s.desktop.click(s.client(10, 10));
  expectCancelled(s, id, "窗口已变化");
}

TEST_F(CaptureTest, WindowThatVanishesEndsTheCapture) {
  s.start();
  std::string id = s.begin();
  s.desktop.removeWindow(s.renderWindow);
  s.tick();
  // The reason is the one given for a window that moves behind the overlay, as in both cases no
  // render window is found.
  expectCancelled(s, id, "已切换窗口");
}

TEST_F(CaptureTest, RequestWithoutRenderWindowWaitsOnlyWhileTheHostIsFront) {
  s.start();
  s.desktop.pressKey("i");
  ASSERT_TRUE(s.picker->requested());
  s.desktop.setFrontmostSilently(kHost);  // no render window: the host is front
  s.tick(36);  // 1.44 s
  EXPECT_TRUE(s.picker->requested());
  // This makes 38 ticks, or 1.52 s, so the wait with the host in front ends between 1.44 s and
  // 1.52 s.
  s.tick(2);
  EXPECT_FALSE(s.picker->requested());

  Scene other;
  other.start();
  other.desktop.pressKey("i");
  other.desktop.bringToFront(kOther);  // another application: ends at once
  EXPECT_FALSE(other.picker->requested());
  // The events are still only the two from before, so this request too ended without a cancel.
  EXPECT_EQ(other.events.size(), 2u);
}

// The activation itself ends the capture, as no tick passes before the check.
TEST_F(CaptureTest, ActivatingAnotherApplicationEndsTheCapture) {
  s.start();
  std::string id = s.begin();
  s.desktop.bringToFront(kOther);
  expectCancelled(s, id, "已切换应用");
}

TEST_F(CaptureTest, CursorFollowsWhatIsVisibleUnderThePointer) {
  s.start();
  std::string id = s.begin();
  s.approve(id);
  EXPECT_EQ(s.desktop.currentCursor(), "eyedropper");
  EXPECT_TRUE(s.picker->ownsCursor());
  // The cover spans x 900 to 1000 and y 500 to 600. The pointer is first moved into it at (950,
  // 550) and then out of it to (700, 500), with the capture running throughout.
  std::int64_t cover = s.desktop.addWindow(windowOf(kOther, Rect{900, 500, 100, 100}));
  s.desktop.movePointer(Point{950, 550});
  EXPECT_EQ(s.desktop.currentCursor(), "arrow");
  s.desktop.movePointer(Point{700, 500});
  EXPECT_EQ(s.desktop.currentCursor(), "eyedropper");
  s.desktop.removeWindow(cover);
  // After the end the arrow is back, with the pointer still over the render view.
  s.desktop.pressKey("q");
  EXPECT_EQ(s.desktop.currentCursor(), "arrow");
  EXPECT_FALSE(s.picker->ownsCursor());
}

TEST_F(CaptureTest, WithoutCursorImagesClicksStillWork) {
  // The images are removed before start, so the picker never has them to load.
  s.desktop.removeResource("eyedropper");
  s.desktop.removeResource("paint_bucket_blue");
  s.start();
  std::string id = s.begin();
  s.approve(id);
  EXPECT_EQ(s.desktop.currentCursor(), "arrow");
  // Without an image there is no cursor rectangle to register, and the arrow simply stays.
  EXPECT_TRUE(s.overlayPanel()->cursorRects().empty());
  s.desktop.click(s.client(10, 10));
  EXPECT_EQ(s.of("click").size(), 1u);
}

TEST_F(CaptureTest, OverlayNeverCountsAsItsOwnObstruction) {
  s.start();
  std::string id = s.begin();
  s.approve(id);
  platform::desktop::Desktop services = s.desktop.services();
  PickerConfig config = s.config();
  // This object is separate from the picker's own, but it reads the same desktop and so sees the
  // same windows.
  WindowQueries queries(services, config);
  // The answer must leave out the picker's own overlay, which the check below finds at the front
  // of the list. If it counted, no click on the overlay could be accepted.
  EXPECT_TRUE(queries.unobstructed(Point{700, 500}, s.desktop.window(s.renderWindow)));
  auto list = s.desktop.windows(platform::desktop::WindowListScope::OnScreenWithoutDesktop);
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list.front().ownerPid, s.desktop.ownPid());  // the overlay lies in front of everything
}

}  // namespace
}  // namespace picker::testing
