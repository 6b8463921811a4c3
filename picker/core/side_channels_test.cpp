// The side channels on their own, beside a capture that only records what they ask of it. How they
// meet the real capture is picker_test.cpp's.
#include "side_channels.h"

#include <gtest/gtest.h>

#include <utility>

#include "picker_test_support.h"
#include "reasons.h"

namespace picker::testing {
namespace {


// A capture in whatever state a test sets, which records what it is asked to do.
class RecordingCapture : public CaptureLink {
 public:
  explicit RecordingCapture(WindowQueries& queries) : queries_(queries) {}

  bool requested() const override { return requested_; }
  bool capturing() const override { return capturing_; }
  CaptureMode mode() const override { return mode_; }
  std::optional<WindowRecord> renderWindow() override {
    // Runs the real window lookup. No target is ever set, so with the picker itself in front it
    // finds no window.
    return queries_.renderWindow(CaptureView{requested_, capturing_, &target_, Rect{}});
  }
  void end(std::string_view reason, SendCancel cancel) override {
    calls.push_back("end " + std::string(reason) + (cancel == SendCancel::Yes ? " with cancel" : ""));
    // Clearing the flags mirrors an ended capture, so code that asks after end() sees nothing
    // running.
    requested_ = false;
    capturing_ = false;
  }
  bool cancelWaiting(std::string_view reason) override {
    calls.push_back("cancelWaiting " + std::string(reason));
    // Answers true once per wait(), then false until the next one.
    return std::exchange(waiting_, false);
  }

  void run(CaptureMode mode) {
    requested_ = true;
    capturing_ = true;
    mode_ = mode;
  }
  // Ends the capture without adding to calls, so a test can tell its own stop from one the side
  // channels asked for.
  void stop() {
    requested_ = false;
    capturing_ = false;
  }
  void wait() { waiting_ = true; }

  std::vector<std::string> calls;

 private:
  WindowQueries& queries_;
  bool requested_ = false;
  bool capturing_ = false;
  CaptureMode mode_ = CaptureMode::Pick;
  bool waiting_ = false;
  std::optional<WindowRecord> target_;
};

// The side channels on the scene's desktop, their lines among the scene's events, ticked as the
// picker ticks them: the scheduled diagnostic, then, with a usable control file, their step.
struct Rig {
  // The initialisers depend on the members' declaration order: config comes first because the
  // emitter, the queries and the control file are built from it, and sides comes last because it
  // holds references to the others.
  Rig(Scene& s, PickerConfig c)
      : config(std::move(c)),
        desktop(s.desktop.services()),
        emitter(config.nonce, desktop.clock, [&s](std::string_view line) { s.events.push_back(Json::parse(line)); }),
        queries(desktop, config),
        control(config.control, config.nonce),
        capture(queries),
        sides(desktop, config, emitter, queries, control, capture) {
    // Started before the timer exists, so the first tick already finds the diagnostic deadline a
    // second ahead instead of at zero.
    sides.start();
    // One tick every 0.04 seconds makes 25 ticks a second; the tick counts in the tests below are
    // worked out from that.
    timer = desktop.mainLoop.addRepeatingTimer(0.04, [this] {
      sides.diagnoseWhenDue();
      // When refresh() reports no usable file the whole step is skipped, including the timing of a
      // shown notice, while the scheduled diagnostic above still runs.
      if (control.refresh()) sides.step();
    });
  }
  // The timer's callback holds this rig's address, so it must be cancelled before the members go.
  // Copying is ruled out for the same reason.
  ~Rig() { desktop.mainLoop.cancelTimer(timer); }
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  PickerConfig config;
  platform::desktop::Desktop desktop;
  Emitter emitter;
  WindowQueries queries;
  ControlFile control;
  RecordingCapture capture;
  SideChannels sides;
  platform::desktop::TimerHandle timer = 0;
};

platform::desktop::KeyEvent key(std::string characters, Modifier modifiers,
                                platform::desktop::KeyRepeat repeat = platform::desktop::KeyRepeat::No) {
  return platform::desktop::KeyEvent{std::move(characters), modifiers, repeat};
}

class SideChannelsTest : public ::testing::Test {
 protected:
  // Builds a control document with the matching nonce and a single entry under the given key.
  Json controlWith(const char* key, Json value, bool armed = true) {
    return Json{{"nonce", kNonce}, {"armed", armed}, {key, std::move(value)}};
  }
  Json notice(Json id, double expiresIn, const std::string& text = "材质已锁定") {
    // The expiry is an offset from the simulated wall time, so a negative expiresIn makes a notice
    // that is already over.
    return Json{{"id", std::move(id)}, {"expiresAt", s.desktop.wallTime() + expiresIn}, {"text", text}};
  }
  Json undoScope(std::string id = kUndoScopeId) { return s.undoScope(std::move(id)); }
  SimPanel* noticePanel() { return s.noticePanel(); }
  // The scene is declared before the rig, so the rig is destroyed first and can still cancel its
  // timer on the scene's main loop.
  Scene s;
  Rig rig{s, s.config()};
};

// Follows one notice through its whole life: capture ended, panel placed and drawn, panel hidden.
TEST_F(SideChannelsTest, NoticeEndsTheCaptureAndShowsItsTextForThreeSeconds) {
  rig.capture.run(CaptureMode::Pick);
  s.control(controlWith("notice", notice(7, 30)));
  s.tick();
  EXPECT_EQ(rig.capture.calls, std::vector<std::string>{"end 后台拒绝本次吸取 with cancel"});
  SimPanel* panel = noticePanel();
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(panel->isVisible());
  // The notice must not take the keyboard from the application in front.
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
  // The text starts 12 points in and leaves the same margin on the right: 400 - 2 * 12 = 376.
  EXPECT_EQ(panel->drawing().back().maxWidth, 376);
  // 74 ticks of 0.04 are 2.96 seconds after showing, still inside the three; two more make 3.04.
  // The 75th tick falls on the deadline itself, where nothing is asserted.
  s.tick(74);
  EXPECT_TRUE(panel->isVisible());
  s.tick(2);
  EXPECT_FALSE(panel->isVisible());
  // The recording capture emits no lines, so an event here would have come from the side channels
  // themselves.
  EXPECT_TRUE(s.events.empty());
}

TEST_F(SideChannelsTest, NoticeHidesEarlyWhenTheRenderWindowGoes) {
  s.control(controlWith("notice", notice("a", 30)));
  s.tick();
  ASSERT_NE(noticePanel(), nullptr);
  EXPECT_TRUE(noticePanel()->isVisible());
  // Nothing ran: the capture is told to end, and the side channels say nothing themselves.
  EXPECT_EQ(rig.capture.calls, std::vector<std::string>{"end 后台拒绝本次吸取 with cancel"});
  EXPECT_TRUE(s.events.empty());
  // With its only window off the screen the renderer has no candidate left, so the next tick hides
  // the panel although nearly three seconds remain.
  s.desktop.window(s.renderWindow).onScreen = false;
  s.tick();
  EXPECT_FALSE(noticePanel()->isVisible());
}

TEST_F(SideChannelsTest, ExpiredNoticeIsNeverShownAndItsIdIsSpent) {
  s.control(controlWith("notice", notice("old", -1)));
  s.tick();
  EXPECT_EQ(noticePanel(), nullptr);
  // The same id now carries a valid expiry, yet it stays unshown because the expired attempt has
  // used it up.
  s.control(controlWith("notice", notice("old", 30)));
  s.tick();
  EXPECT_EQ(noticePanel(), nullptr);
  EXPECT_TRUE(rig.capture.calls.empty());
  s.control(controlWith("notice", notice("new", 30)));
  s.tick();
  ASSERT_NE(noticePanel(), nullptr);
  // Going back to an earlier id counts as new: only the last one is remembered.
  s.tick(80);
  // The 80 ticks before this are 3.2 seconds, so the earlier panel is hidden again and being
  // visible below proves a new showing.
  s.control(controlWith("notice", notice("old", 30, "again")));
  s.tick();
  EXPECT_TRUE(noticePanel()->isVisible());
  EXPECT_EQ(noticePanel()->drawnTexts(), std::vector<std::string>{"again"});
}

// A notice arriving while another application is in front neither ends the capture nor waits for
// the renderer to return.
TEST_F(SideChannelsTest, NoticeWithoutRenderWindowIsSpentUnshown) {
  s.desktop.bringToFront(kOther);
  s.control(controlWith("notice", notice(1, 30)));
  s.tick();
  // The notice has almost all of its 30 seconds left here, so only its spent id keeps it from
  // showing.
  s.desktop.bringToFront(kRenderer);
  s.tick();
  EXPECT_EQ(noticePanel(), nullptr);
  EXPECT_TRUE(rig.capture.calls.empty());
}

TEST_F(SideChannelsTest, FocusReturnOnlyToTheRendererAndOnlyOutsideACapture) {
  s.desktop.bringToFront(kHost);
  // Activations are compared with this baseline, so those made while the scene was set up do not
  // matter.
  int before = s.desktop.activations(kRenderer);
  auto request = [&](Json id, pid_t pid) {
    return Json{{"id", std::move(id)}, {"pid", pid}, {"expiresAt", s.desktop.wallTime() + 10}};
  };
  // A live process, but its path is not the renderer's, so the request is refused and the host
  // stays in front.
  s.control(controlWith("focusReturn", request(1, kOther)));
  s.tick();
  EXPECT_EQ(s.desktop.frontmostPid(), kHost);
  s.control(controlWith("focusReturn", request(2, kRenderer)));
  s.tick();
  EXPECT_EQ(s.desktop.frontmostPid(), kRenderer);
  EXPECT_EQ(s.desktop.activations(kRenderer), before + 1);

  // While another application is in front nothing happens.
  s.desktop.bringToFront(kOther);
  // The pid is right this time; the request fails because the front application is neither the
  // renderer, the host nor the picker.
  s.control(controlWith("focusReturn", request(3, kRenderer)));
  s.tick();
  EXPECT_EQ(s.desktop.frontmostPid(), kOther);
}

TEST_F(SideChannelsTest, FocusReturnDuringACaptureIsNotRetried) {
  rig.capture.run(CaptureMode::Pick);
  s.desktop.bringToFront(kHost);
  int before = s.desktop.activations(kRenderer);
  s.control(Json{{"nonce", kNonce}, {"armed", true},
                 {"focusReturn", Json{{"id", "f"}, {"pid", kRenderer}, {"expiresAt", s.desktop.wallTime() + 10}}}});
  s.tick();
  EXPECT_EQ(s.desktop.activations(kRenderer), before);
  rig.capture.stop();
  // The request stays valid for 10 seconds and five ticks take only 0.2, so it is the stored id,
  // not expiry, that prevents a late activation.
  s.tick(5);
  EXPECT_EQ(s.desktop.activations(kRenderer), before);
  EXPECT_EQ(s.desktop.frontmostPid(), kHost);
}

// No capture runs here, so the key is accepted through the focused viewport rather than through
// the replace branch.
TEST_F(SideChannelsTest, CommandZUnderAValidScopeBecomesAnUndo) {
  s.control(controlWith("undoScope", undoScope()));
  s.tick();
  // Sets a pending wait without a running capture, which shows that both calls are made whatever
  // the capture's state.
  rig.capture.wait();
  ASSERT_TRUE(rig.sides.rendererUndo(key("z", Modifier::Command | Modifier::CapsLock)));
  // The wait and the capture end before the plug-in hears of the undo.
  EXPECT_EQ(rig.capture.calls,
            (std::vector<std::string>{"cancelWaiting 撤销前退出替换", "end 撤销前退出替换 with cancel"}));
  ASSERT_EQ(s.kinds(), std::vector<std::string>{"undo"});
  Json undo = s.last();
  EXPECT_EQ(undo["scope"], kUndoScopeId);
  // A UUID in its usual text form has 32 hexadecimal digits and 4 hyphens, 36 characters.
  EXPECT_EQ(undo["requestId"].get<std::string>().size(), 36u);
  EXPECT_DOUBLE_EQ(undo["issuedAt"].get<double>(), s.desktop.wallTime());
  EXPECT_EQ(undo["windowId"], s.renderWindow);
  EXPECT_EQ(undo["ownerPid"], kRenderer);
  // Unlike a notice, a scope is not used up: a second press under the same scope is a second undo,
  // told apart by its own requestId.
  EXPECT_TRUE(rig.sides.rendererUndo(key("z", Modifier::Command)));
  EXPECT_EQ(s.of("undo").size(), 2u);
  EXPECT_NE(s.of("undo")[0]["requestId"], s.of("undo")[1]["requestId"]);
}

// Each case spoils one thing in an otherwise acceptable key press, so a refusal can be traced to
// that one condition.
TEST_F(SideChannelsTest, KeysAndScopesThatAreNoUndo) {
  struct Case {
    const char* name;
    Modifier modifiers;
    platform::desktop::KeyRepeat repeat;
    std::string scopeId;
    // Names the scope entry to overwrite with value; null leaves the scope as built.
    const char* member;
    Json value;
  };
  const Case cases[] = {
      {"command shift z", Modifier::Command | Modifier::Shift, platform::desktop::KeyRepeat::No, kUndoScopeId, nullptr, nullptr},
      {"plain z", Modifier::None, platform::desktop::KeyRepeat::No, kUndoScopeId, nullptr, nullptr},
      {"repeat", Modifier::Command, platform::desktop::KeyRepeat::Yes, kUndoScopeId, nullptr, nullptr},
      {"31 characters", Modifier::Command, platform::desktop::KeyRepeat::No, std::string(kUndoScopeId).substr(1), nullptr, nullptr},
      {"expired", Modifier::Command, platform::desktop::KeyRepeat::No, kUndoScopeId, "expiresAt", 5.0},
      {"other window", Modifier::Command, platform::desktop::KeyRepeat::No, kUndoScopeId, "windowId", 1},
      {"other owner", Modifier::Command, platform::desktop::KeyRepeat::No, kUndoScopeId, "ownerPid", kOther},
      {"owner as string", Modifier::Command, platform::desktop::KeyRepeat::No, kUndoScopeId, "ownerPid", std::to_string(kRenderer)},
  };
  for (const Case& c : cases) {
    // A fresh scene and rig for each case, so events or calls from one cannot hide or fake a
    // failure in the next.
    Scene scene;
    Rig side(scene, scene.config());
    Json scope{{"id", c.scopeId}, {"expiresAt", scene.desktop.wallTime() + 60}, {"windowId", scene.renderWindow},
               {"ownerPid", kRenderer}};
    if (c.member) scope[c.member] = c.value;
    // The document carries no "armed" entry; the undo path does not ask for one.
    scene.control(Json{{"nonce", kNonce}, {"undoScope", scope}});
    scene.tick();
    // Not taken: the application's own key handler passes the key on.
    EXPECT_FALSE(side.sides.rendererUndo(key("z", c.modifiers, c.repeat))) << c.name;
    EXPECT_TRUE(scene.events.empty()) << c.name;
    EXPECT_TRUE(side.capture.calls.empty()) << c.name;
  }
}

TEST_F(SideChannelsTest, DiagnosticsOnlyWhenSwitchedOnAndOnlyOnChange) {
  // 100 ticks are four seconds, long enough for several scheduled diagnostics had they been
  // switched on.
  s.tick(100);
  rig.sides.diagnose("key-state");
  EXPECT_TRUE(s.of("diagnostic").empty());

  Scene on;
  PickerConfig config = on.config();
  config.diagnostics = true;
  // This window is off screen, has no alpha and measures 200 by 100 on layer 8, so it is listed
  // among the renderer's windows but is no render candidate: two windows listed, a count of one.
  WindowRecord hidden = windowOf(kRenderer, Rect{0, 0, 200, 100}, 8);
  hidden.onScreen = false;
  hidden.alpha.reset();
  on.desktop.addWindow(hidden);
  Rig side(on, config);
  // 25 ticks make the one second after which the first diagnostic falls due.
  on.tick(25);
  ASSERT_EQ(on.of("diagnostic").size(), 1u);
  Json d = on.of("diagnostic")[0];
  EXPECT_EQ(d["check"], "guard-state");
  EXPECT_EQ(d["rendererFront"], true);
  // No control file has been written in this scene, and a missing "armed" reads as false.
  EXPECT_EQ(d["armed"], false);
  EXPECT_EQ(d["requested"], false);
  EXPECT_EQ(d["renderWindowCount"], 1);
  EXPECT_EQ(d["viewportFocused"], true);
  EXPECT_EQ(d["focusError"], 0);
  EXPECT_EQ(d["focusRole"], "AXGroup");
  ASSERT_EQ(d["rendererWindows"].size(), 2u);
  EXPECT_EQ(d["rendererWindows"][0], (Json{{"id", on.desktop.windows(platform::desktop::WindowListScope::All)[0].number.value()},
                                           {"layer", 8}, {"alpha", -1}, {"onScreen", false}, {"width", 200.0}, {"height", 100.0}}));
  // Two more seconds bring further checks, but their payloads equal the last one sent and are held
  // back.
  on.tick(50);
  EXPECT_EQ(on.of("diagnostic").size(), 1u);
  side.sides.diagnose("key-state");
  ASSERT_EQ(on.of("diagnostic").size(), 2u);
  EXPECT_EQ(on.of("diagnostic")[1]["check"], "key-state");
  // A pending request changes the picture.
  side.capture.run(CaptureMode::Pick);
  side.sides.diagnose("key-state");
  ASSERT_EQ(on.of("diagnostic").size(), 3u);
  EXPECT_EQ(on.of("diagnostic")[2]["requested"], true);
  side.capture.stop();
  // Without trust the focus query still runs and reports its error; no role is given.
  on.desktop.bringToFront(kOther);
  on.tick(25);
  EXPECT_EQ(on.of("diagnostic").back()["rendererFront"], false);
  EXPECT_FALSE(on.of("diagnostic").back().contains("rendererWindows"));
  on.desktop.bringToFront(kRenderer);
  on.desktop.setTrusted(false);
  on.tick(25);
  Json untrusted = on.of("diagnostic").back();
  // viewportFocused stops at the missing trust, but diagnose asks for the focused element itself,
  // which is how the error gets into the payload.
  EXPECT_NE(untrusted["focusError"], 0);
  EXPECT_FALSE(untrusted.contains("focusRole"));
  EXPECT_EQ(untrusted["viewportFocused"], false);
}

}  // namespace
}  // namespace picker::testing
