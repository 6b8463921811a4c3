#include "picker.h"

#include <gtest/gtest.h>

#include "picker_test_support.h"

namespace picker::testing {
namespace {

const char* const kScopeId = "0123456789abcdef0123456789ABCDEF";

class SideChannelsTest : public ::testing::Test {
 protected:
  Json controlWith(const char* key, Json value, bool armed = true) {
    return Json{{"nonce", kNonce}, {"armed", armed}, {key, std::move(value)}};
  }
  Json notice(Json id, double expiresIn, const std::string& text = "材质已锁定") {
    return Json{{"id", std::move(id)}, {"expiresAt", s.desktop.wallTime() + expiresIn}, {"text", text}};
  }
  Json undoScope(std::string id = kScopeId) {
    return Json{{"id", std::move(id)}, {"expiresAt", s.desktop.wallTime() + 60}, {"windowId", s.renderWindow},
                {"ownerPid", kRenderer}};
  }
  SimPanel* noticePanel() {
    for (SimPanel* p : s.desktop.panels()) {
      if (p->level() == 5) return p;
    }
    return nullptr;
  }
  Scene s;
};

TEST_F(SideChannelsTest, NoticeEndsTheCaptureAndShowsItsTextForThreeSeconds) {
  s.start();
  std::string id = s.begin();
  s.control(controlWith("notice", notice(7, 30)));
  s.tick();
  ASSERT_GE(s.events.size(), 2u);
  EXPECT_EQ(s.events[s.events.size() - 2]["reason"], "后台拒绝本次吸取");
  EXPECT_EQ(s.last()["kind"], "cancel");
  EXPECT_EQ(s.last()["capture"], id);
  SimPanel* panel = noticePanel();
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(panel->isVisible());
  EXPECT_FALSE(panel->isKey());
  EXPECT_EQ(panel->style(), platform::desktop::PanelStyle::BorderlessNonActivating);
  EXPECT_EQ(panel->mouseEvents(), platform::desktop::MouseEvents::Ignored);
  EXPECT_EQ(panel->background(), (platform::desktop::Colour{0, 0, 0, 0.85}));
  EXPECT_EQ(panel->hidesOnDeactivate(), platform::desktop::HideOnDeactivate::No);
  // Lower-left corner 16 points right of and 60 points below the pointer (700, 400 bottom-left).
  EXPECT_EQ(panel->frame(), (Rect{716, 340, 400, 46}));
  EXPECT_EQ(panel->drawnTexts(), std::vector<std::string>{"材质已锁定"});
  ASSERT_FALSE(panel->drawing().empty());
  EXPECT_EQ(panel->drawing().back().origin, (Point{12, 10}));
  EXPECT_EQ(panel->drawing().back().maxWidth, 376);
  // The renderer is in front again (the capture's end gave the focus back).
  EXPECT_EQ(s.desktop.frontmostPid(), kRenderer);
  s.tick(74);
  EXPECT_TRUE(panel->isVisible());
  s.tick(2);
  EXPECT_FALSE(panel->isVisible());
}

TEST_F(SideChannelsTest, NoticeHidesEarlyWhenTheRenderWindowGoes) {
  s.start();
  s.control(controlWith("notice", notice("a", 30)));
  s.tick();
  ASSERT_NE(noticePanel(), nullptr);
  EXPECT_TRUE(noticePanel()->isVisible());
  EXPECT_EQ(s.events.size(), 1u);  // nothing ran, so nothing was cancelled
  s.desktop.window(s.renderWindow).onScreen = false;
  s.tick();
  EXPECT_FALSE(noticePanel()->isVisible());
}

TEST_F(SideChannelsTest, ExpiredNoticeIsNeverShownAndItsIdIsSpent) {
  s.start();
  s.control(controlWith("notice", notice("old", -1)));
  s.tick();
  EXPECT_EQ(noticePanel(), nullptr);
  s.control(controlWith("notice", notice("old", 30)));
  s.tick();
  EXPECT_EQ(noticePanel(), nullptr);
  s.control(controlWith("notice", notice("new", 30)));
  s.tick();
  ASSERT_NE(noticePanel(), nullptr);
  // Going back to an earlier id counts as new: only the last one is remembered.
  s.tick(80);
  s.control(controlWith("notice", notice("old", 30, "again")));
  s.tick();
  EXPECT_TRUE(noticePanel()->isVisible());
  EXPECT_EQ(noticePanel()->drawnTexts(), std::vector<std::string>{"again"});
}

TEST_F(SideChannelsTest, NoticeWithoutRenderWindowIsSpentUnshown) {
  s.start();
  s.desktop.bringToFront(kOther);
  s.control(controlWith("notice", notice(1, 30)));
  s.tick();
  s.desktop.bringToFront(kRenderer);
  s.tick();
  EXPECT_EQ(noticePanel(), nullptr);
}

TEST_F(SideChannelsTest, FocusReturnOnlyToTheRendererAndOnlyOutsideACapture) {
  s.start();
  s.desktop.bringToFront(kHost);
  int before = s.desktop.activations(kRenderer);
  auto request = [&](Json id, pid_t pid) {
    return Json{{"id", std::move(id)}, {"pid", pid}, {"expiresAt", s.desktop.wallTime() + 10}};
  };
  s.control(controlWith("focusReturn", request(1, kOther)));
  s.tick();
  EXPECT_EQ(s.desktop.frontmostPid(), kHost);
  s.control(controlWith("focusReturn", request(2, kRenderer)));
  s.tick();
  EXPECT_EQ(s.desktop.frontmostPid(), kRenderer);
  EXPECT_EQ(s.desktop.activations(kRenderer), before + 1);

  // While another application is in front nothing happens.
  s.desktop.bringToFront(kOther);
  s.control(controlWith("focusReturn", request(3, kRenderer)));
  s.tick();
  EXPECT_EQ(s.desktop.frontmostPid(), kOther);
}

TEST_F(SideChannelsTest, FocusReturnDuringACaptureIsNotRetried) {
  s.start();
  std::string id = s.begin();
  int before = s.desktop.activations(kRenderer);
  s.control(Json{{"nonce", kNonce}, {"armed", true},
                 {"focusReturn", Json{{"id", "f"}, {"pid", kRenderer}, {"expiresAt", s.desktop.wallTime() + 10}}}});
  s.tick();
  EXPECT_EQ(s.desktop.activations(kRenderer), before);
  s.desktop.pressKey("q");  // ends the capture (and gives the focus back once)
  int afterEnd = s.desktop.activations(kRenderer);
  s.desktop.bringToFront(kHost);
  s.tick(5);
  EXPECT_EQ(s.desktop.activations(kRenderer), afterEnd);
  EXPECT_EQ(s.desktop.frontmostPid(), kHost);
}

TEST_F(SideChannelsTest, CommandZUnderAValidScopeBecomesAnUndo) {
  s.start();
  s.control(controlWith("undoScope", undoScope()));
  s.tick();
  s.desktop.pressKey("z", Modifier::Command | Modifier::CapsLock);
  ASSERT_EQ(s.last()["kind"], "undo");
  Json undo = s.last();
  EXPECT_EQ(undo["scope"], kScopeId);
  EXPECT_EQ(undo["requestId"].get<std::string>().size(), 36u);
  EXPECT_DOUBLE_EQ(undo["issuedAt"].get<double>(), s.desktop.wallTime());
  EXPECT_EQ(undo["windowId"], s.renderWindow);
  EXPECT_EQ(undo["ownerPid"], kRenderer);
  s.desktop.pressKey("z", Modifier::Command);
  EXPECT_EQ(s.of("undo").size(), 2u);
  EXPECT_NE(s.of("undo")[0]["requestId"], s.of("undo")[1]["requestId"]);
}

TEST_F(SideChannelsTest, KeysAndScopesThatAreNoUndo) {
  struct Case {
    const char* name;
    Modifier modifiers;
    platform::desktop::KeyRepeat repeat;
    std::string scopeId;
    const char* member;
    Json value;
  };
  const Case cases[] = {
      {"command shift z", Modifier::Command | Modifier::Shift, platform::desktop::KeyRepeat::No, kScopeId, nullptr, nullptr},
      {"plain z", Modifier::None, platform::desktop::KeyRepeat::No, kScopeId, nullptr, nullptr},
      {"repeat", Modifier::Command, platform::desktop::KeyRepeat::Yes, kScopeId, nullptr, nullptr},
      {"31 characters", Modifier::Command, platform::desktop::KeyRepeat::No, std::string(kScopeId).substr(1), nullptr, nullptr},
      {"expired", Modifier::Command, platform::desktop::KeyRepeat::No, kScopeId, "expiresAt", 5.0},
      {"other window", Modifier::Command, platform::desktop::KeyRepeat::No, kScopeId, "windowId", 1},
      {"other owner", Modifier::Command, platform::desktop::KeyRepeat::No, kScopeId, "ownerPid", kOther},
      {"owner as string", Modifier::Command, platform::desktop::KeyRepeat::No, kScopeId, "ownerPid", std::to_string(kRenderer)},
  };
  for (const Case& c : cases) {
    Scene scene;
    scene.start();
    Json scope{{"id", c.scopeId}, {"expiresAt", scene.desktop.wallTime() + 60}, {"windowId", scene.renderWindow},
               {"ownerPid", kRenderer}};
    if (c.member) scope[c.member] = c.value;
    scene.control(Json{{"nonce", kNonce}, {"undoScope", scope}});
    scene.tick();
    scene.desktop.pressKey("z", c.modifiers, c.repeat);
    EXPECT_TRUE(scene.of("undo").empty()) << c.name;
    // The key reached the renderer as usual.
    ASSERT_FALSE(scene.desktop.deliveredKeys().empty()) << c.name;
    EXPECT_EQ(scene.desktop.deliveredKeys().back().pid, kRenderer) << c.name;
  }
}

TEST_F(SideChannelsTest, UndoDuringAReplaceCaptureIsSwallowedAndEndsIt) {
  s.start();
  std::string id = s.begin("o");
  s.control(Json{{"nonce", kNonce}, {"armed", true}, {"undoScope", undoScope()}});
  s.tick();
  std::size_t delivered = s.desktop.deliveredKeys().size();
  s.desktop.pressKey("z", Modifier::Command);
  ASSERT_EQ(s.kinds().back(), "undo");
  Json closed = s.events[s.events.size() - 3];
  EXPECT_EQ(closed["kind"], "capture_closed");
  EXPECT_EQ(closed["reason"], "撤销前退出替换");
  EXPECT_EQ(s.events[s.events.size() - 2]["kind"], "cancel");
  EXPECT_EQ(s.events[s.events.size() - 2]["capture"], id);
  EXPECT_EQ(s.desktop.deliveredKeys().size(), delivered);
}

TEST_F(SideChannelsTest, UndoWhileAReplaceWaitsCancelsTheWait) {
  s.start();
  std::string id = s.begin("o");
  s.approve(id);
  s.desktop.click(s.client(20, 20));
  ASSERT_TRUE(s.picker->replaceWaiting());
  s.control(Json{{"nonce", kNonce}, {"armed", true}, {"undoScope", undoScope()}});
  s.tick();
  s.desktop.pressKey("z", Modifier::Command);
  ASSERT_EQ(s.kinds().back(), "undo");
  EXPECT_EQ(s.events[s.events.size() - 2]["kind"], "cancel");
  EXPECT_EQ(s.events[s.events.size() - 2]["reason"], "撤销前退出替换");
  EXPECT_EQ(s.events[s.events.size() - 2]["capture"], id);
  EXPECT_FALSE(s.picker->replaceWaiting());
}

TEST_F(SideChannelsTest, DiagnosticsOnlyWhenSwitchedOnAndOnlyOnChange) {
  s.start();
  s.tick(100);
  s.desktop.pressKey("x");
  EXPECT_TRUE(s.of("diagnostic").empty());

  Scene on;
  PickerConfig config = on.config();
  config.diagnostics = true;
  WindowRecord hidden = windowOf(kRenderer, Rect{0, 0, 200, 100}, 8);
  hidden.onScreen = false;
  hidden.alpha.reset();
  on.desktop.addWindow(hidden);
  on.start(config);
  on.tick(25);
  ASSERT_EQ(on.of("diagnostic").size(), 1u);
  Json d = on.of("diagnostic")[0];
  EXPECT_EQ(d["check"], "guard-state");
  EXPECT_EQ(d["rendererFront"], true);
  EXPECT_EQ(d["armed"], false);
  EXPECT_EQ(d["requested"], false);
  EXPECT_EQ(d["renderWindowCount"], 1);
  EXPECT_EQ(d["viewportFocused"], true);
  EXPECT_EQ(d["focusError"], 0);
  EXPECT_EQ(d["focusRole"], "AXGroup");
  ASSERT_EQ(d["rendererWindows"].size(), 2u);
  EXPECT_EQ(d["rendererWindows"][0], (Json{{"id", on.desktop.windows(platform::desktop::WindowListScope::All)[0].number.value()},
                                           {"layer", 8}, {"alpha", -1}, {"onScreen", false}, {"width", 200.0}, {"height", 100.0}}));
  on.tick(50);
  EXPECT_EQ(on.of("diagnostic").size(), 1u);
  on.desktop.pressKey("x");
  ASSERT_EQ(on.of("diagnostic").size(), 2u);
  EXPECT_EQ(on.of("diagnostic")[1]["check"], "key-state");
  // Without trust the focus query still runs and reports its error; no role is given.
  on.desktop.bringToFront(kOther);
  on.tick(25);
  EXPECT_EQ(on.of("diagnostic").back()["rendererFront"], false);
  EXPECT_FALSE(on.of("diagnostic").back().contains("rendererWindows"));
  on.desktop.bringToFront(kRenderer);
  on.desktop.setTrusted(false);
  on.tick(25);
  Json untrusted = on.of("diagnostic").back();
  EXPECT_NE(untrusted["focusError"], 0);
  EXPECT_FALSE(untrusted.contains("focusRole"));
  EXPECT_EQ(untrusted["viewportFocused"], false);
}

}  // namespace
}  // namespace picker::testing
