// The Picker itself: start-up, trust, the host's life and the tick's schedule, and the order in
// which its handlers reach the parts, seen as the plug-in and the user see them.
#include "picker.h"

#include <gtest/gtest.h>

#include <functional>

#include "capture_expectations.h"
#include "picker_test_support.h"

namespace picker::testing {
namespace {


// Gives the tests one fresh scene each. The picker does not run until the test calls s.start(), so
// a test can set trust or monitors first.
class PickerTest : public ::testing::Test {
 protected:
  Json undoScope() { return s.undoScope(); }
  SimPanel* noticePanel() { return s.noticePanel(); }
  Scene s;
};

TEST_F(PickerTest, StartsWithStatusAndEveryLineCarriesTheNonceAndUptime) {
  s.desktop.setTrusted(false);
  s.start();
  ASSERT_EQ(s.events.size(), 1u);
  EXPECT_EQ(s.events[0]["kind"], "status");
  EXPECT_EQ(s.events[0]["accessibility"], false);
  // Without trust the global key monitor is not even asked for, while the local key monitor and
  // the right mouse monitor are installed regardless.
  EXPECT_EQ(s.events[0]["keyboardMonitor"], false);
  EXPECT_EQ(s.desktop.globalKeyMonitorCount(), 0u);
  EXPECT_EQ(s.desktop.localKeyMonitorCount(), 1u);
  EXPECT_EQ(s.desktop.rightMouseMonitorCount(), 1u);
  EXPECT_TRUE(s.desktop.observesActivation());
  s.desktop.setTrusted(true);
  // 25 ticks are one second. The change of trust adds exactly one status line, and the ticks that
  // find trust unchanged add none.
  s.tick(25);
  ASSERT_EQ(s.events.size(), 2u);
  for (const Json& e : s.events) {
    EXPECT_EQ(e["nonce"], kNonce);
    EXPECT_TRUE(e["uptime"].is_number_float());
  }
  EXPECT_EQ(s.events[1]["accessibility"], true);
  EXPECT_EQ(s.events[1]["keyboardMonitor"], true);
}

// A desktop that cannot watch other applications' keys says so, even with trust: I and O could
// never start a request.
TEST_F(PickerTest, StatusSaysNoKeyboardMonitorWhenTheDesktopCannotWatchKeys) {
  s.desktop.setGlobalMonitorsAvailable(false);
  s.start();
  ASSERT_EQ(s.events.size(), 1u);
  EXPECT_EQ(s.events[0]["accessibility"], true);
  EXPECT_EQ(s.events[0]["keyboardMonitor"], false);
  EXPECT_EQ(s.desktop.globalKeyMonitorCount(), 0u);
  // The simulated desktop refuses both global monitors, so the right mouse monitor is missing as
  // well.
  EXPECT_EQ(s.desktop.rightMouseMonitorCount(), 0u);
  // Trust lost and regained: the new status is as honest as the first.
  s.desktop.setTrusted(false);
  s.tick(25);
  s.desktop.setTrusted(true);
  s.tick(25);
  EXPECT_EQ(s.last()["kind"], "status");
  EXPECT_EQ(s.last()["accessibility"], true);
  EXPECT_EQ(s.last()["keyboardMonitor"], false);
}

// A host's death closes the running capture without a cancel line, so capture_closed is the last
// event and the exit status is 0.
TEST_F(PickerTest, HostDeathEndsThePickerWithinOneTick) {
  s.start();
  std::string id = s.begin();
  s.desktop.removeProcess(kHost);
  s.tick();
  EXPECT_TRUE(s.desktop.terminated());
  EXPECT_EQ(s.desktop.terminationStatus(), 0);
  ASSERT_EQ(s.kinds().back(), "capture_closed");
  expectClosed(s.last(), id, "宿主已退出");
  // After the termination neither a key, a click nor two more seconds may add a line.
  std::size_t count = s.events.size();
  s.desktop.pressKey("i");
  s.desktop.click(s.client(5, 5));
  s.tick(50);
  EXPECT_EQ(s.events.size(), count);
}

// The id is in use again before the next tick, so a signal to it would still succeed. Only the
// process watch, which was taken at start-up, can tell that the first host is gone.
TEST_F(PickerTest, AHostWhoseIdWasGivenToANewProcessHasEnded) {
  s.start();
  s.tick();
  s.desktop.removeProcess(kHost);
  s.desktop.addProcess(kHost, kHostPath);
  s.tick();
  EXPECT_TRUE(s.desktop.terminated());
}

// A loop that ticks only after a change or at the time the tick asked for still brings every end
// that only time can bring, each within one tick of its deadline.
struct TimedEnd {
  // Becomes the suffix of the test's name, so it may hold only letters and digits.
  const char* name;
  // Runs with the timer already waiting for changes. It may tick by itself, and ticksBefore counts
  // from its end.
  std::function<void(Scene&)> setUp;
  int ticksBefore;  // quiet ticks (0.04 s each) after which it has not ended yet
  std::function<bool(Scene&)> ended;
  int ticksAfter = 2;  // and after these more it has
};

// Builds its own Scene for each case instead of using the PickerTest fixture.
class TimedEndTest : public ::testing::TestWithParam<TimedEnd> {};

TEST_P(TimedEndTest, ComesWhenTheLoopWaitsForChanges) {
  Scene scene;
  scene.start();
  // From here quiet time alone does not run the tick. It comes only if nextTickDue() named the
  // deadline, so a deadline left out of it fails the second expectation.
  scene.desktop.setChangeTimersWaitForChanges(true);
  GetParam().setUp(scene);
  scene.tick(GetParam().ticksBefore);
  EXPECT_FALSE(GetParam().ended(scene));
  scene.tick(GetParam().ticksAfter);
  EXPECT_TRUE(GetParam().ended(scene));
}

// The two tick counts bracket each deadline. For 74 and 2, the state must still hold at 2.96 s and
// be over at 3.04 s, which fits a limit of 3 s; for 36 and 2 the bounds are 1.44 s and 1.52 s. A
// changed time limit in the picker needs new counts here.
INSTANTIATE_TEST_SUITE_P(
    Deadlines, TimedEndTest,
    ::testing::Values(
        TimedEnd{"ArmedNeverCame", [](Scene& sc) { sc.desktop.pressKey("i"); }, 74,
                 [](Scene& sc) { return !sc.picker->requested(); }},
        TimedEnd{"NoRenderWindowWhileTheHostIsFront",
                 [](Scene& sc) {
                   sc.desktop.pressKey("i");
                   sc.desktop.setFrontmostSilently(kHost);
                 },
                 36, [](Scene& sc) { return !sc.picker->requested(); }},
        // 39.96 s after the begin, and a little more for rounding.
        TimedEnd{"CaptureNeverApproved", [](Scene& sc) { sc.begin(); }, 998,
                 [](Scene& sc) { return !sc.openCapture().has_value(); }, 3},
        TimedEnd{"ArmedWithdrawnDuringTheCapture",
                 [](Scene& sc) {
                   sc.begin();
                   sc.control(Json{{"nonce", kNonce}, {"armed", false}});
                 },
                 73, [](Scene& sc) { return !sc.openCapture().has_value(); }},
        TimedEnd{"NoticeShown",
                 [](Scene& sc) {
                   // The expiry is 30 s away, so a panel gone after about 3 s was hidden by its
                   // display time and not by its expiry.
                   sc.control(Json{{"nonce", kNonce},
                                   {"notice", Json{{"id", 1}, {"text", "x"}, {"expiresAt", sc.desktop.wallTime() + 30}}}});
                   sc.tick();
                 },
                 74,
                 [](Scene& sc) {
                   for (SimPanel* panel : sc.desktop.panels()) {
                     if (panel->level() == 5) return !panel->isVisible();
                   }
                   // No panel counts as not ended, so a notice that never appeared cannot pass.
                   return false;
                 }}),
    [](const ::testing::TestParamInfo<TimedEnd>& param) { return std::string(param.param.name); });

// Losing trust writes three lines in order: capture_closed, cancel and status. The order follows
// checkTrust(), which ends the capture before it emits the status.
TEST_F(PickerTest, LosingTrustEndsTheCaptureAndRegainingItRestoresTheMonitor) {
  s.start();
  std::string id = s.begin();
  s.desktop.setTrusted(false);
  s.tick();  // within one tick
  ASSERT_GE(s.events.size(), 3u);
  expectClosed(s.events[s.events.size() - 3], id, "辅助功能权限已关闭");
  EXPECT_EQ(s.events[s.events.size() - 2]["kind"], "cancel");
  EXPECT_EQ(s.last()["kind"], "status");
  EXPECT_EQ(s.last()["accessibility"], false);
  EXPECT_EQ(s.last()["keyboardMonitor"], false);
  EXPECT_EQ(s.desktop.globalKeyMonitorCount(), 0u);
  // With the global monitor removed the key reaches nobody in the picker, so no request starts.
  s.desktop.pressKey("i");
  EXPECT_FALSE(s.picker->requested());
  s.desktop.setTrusted(true);
  s.tick(25);
  EXPECT_EQ(s.last()["accessibility"], true);
  EXPECT_EQ(s.last()["keyboardMonitor"], true);
  // Exactly one monitor: regaining trust must not add a second, or each key would be handled
  // twice.
  EXPECT_EQ(s.desktop.globalKeyMonitorCount(), 1u);
  s.desktop.pressKey("i");
  EXPECT_TRUE(s.picker->requested());
}


TEST_F(PickerTest, NoticeDuringACaptureEndsItAndTheRendererHasTheFocusBack) {
  s.start();
  std::string id = s.begin();
  // The file keeps armed true, so it is the notice that ends the capture and not a withdrawn arm.
  s.control(Json{{"nonce", kNonce},
                 {"armed", true},
                 {"notice", Json{{"id", 7}, {"expiresAt", s.desktop.wallTime() + 30}, {"text", "材质已锁定"}}}});
  s.tick();
  expectCancelled(s, id, "后台拒绝本次吸取");
  ASSERT_NE(noticePanel(), nullptr);
  EXPECT_TRUE(noticePanel()->isVisible());
  EXPECT_EQ(noticePanel()->drawnTexts(), std::vector<std::string>{"材质已锁定"});
  // The renderer is in front again (the capture's end gave the focus back).
  EXPECT_EQ(s.desktop.frontmostPid(), kRenderer);
}

TEST_F(PickerTest, CommandZInTheRenderViewBecomesAnUndo) {
  s.start();
  s.control(Json{{"nonce", kNonce}, {"undoScope", undoScope()}});
  s.tick();
  // Caps Lock held along with Command must not spoil the shortcut.
  s.desktop.pressKey("z", Modifier::Command | Modifier::CapsLock);
  // The undo is the only line after the status: no capture was begun or closed by the key.
  ASSERT_EQ(s.kinds(), (std::vector<std::string>{"status", "undo"}));
  EXPECT_EQ(s.last()["scope"], kUndoScopeId);
  // The system-wide handler cannot keep the key from the renderer.
  ASSERT_FALSE(s.desktop.deliveredKeys().empty());
  EXPECT_EQ(s.desktop.deliveredKeys().back().pid, kRenderer);
}

// Unlike the undo with no capture open, this one is kept from the renderer, as localKeyDown()
// answers Swallow once the side channels take the key.
TEST_F(PickerTest, UndoDuringAReplaceCaptureIsSwallowedAndEndsIt) {
  s.start();
  std::string id = s.begin("o");
  // The control file is replaced whole, so armed has to be repeated or the arm would be withdrawn
  // along with the write.
  s.control(Json{{"nonce", kNonce}, {"armed", true}, {"undoScope", undoScope()}});
  s.tick();
  std::size_t delivered = s.desktop.deliveredKeys().size();
  s.desktop.pressKey("z", Modifier::Command);
  ASSERT_EQ(s.kinds().back(), "undo");
  // The last three lines are capture_closed, cancel and undo, so the replace is over before the
  // undo is announced.
  Json closed = s.events[s.events.size() - 3];
  EXPECT_EQ(closed["kind"], "capture_closed");
  EXPECT_EQ(closed["reason"], "撤销前退出替换");
  EXPECT_EQ(s.events[s.events.size() - 2]["kind"], "cancel");
  EXPECT_EQ(s.events[s.events.size() - 2]["capture"], id);
  EXPECT_EQ(s.desktop.deliveredKeys().size(), delivered);
}

// The click has already closed the capture and the replace waits. The cancel therefore comes
// without a second capture_closed, and names the capture that was closed.
TEST_F(PickerTest, UndoWhileAReplaceWaitsCancelsTheWait) {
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

// The first scene runs four seconds and a key with diagnostics off and must stay silent. The
// second switches them on.
TEST_F(PickerTest, DiagnosticsFollowTheTickAndEveryKeyOnlyWhenSwitchedOn) {
  s.start();
  s.tick(100);
  s.desktop.pressKey("x");
  EXPECT_TRUE(s.of("diagnostic").empty());

  Scene on;
  PickerConfig config = on.config();
  config.diagnostics = true;
  on.start(config);
  on.tick(25);
  ASSERT_EQ(on.of("diagnostic").size(), 1u);
  EXPECT_EQ(on.of("diagnostic")[0]["check"], "guard-state");
  // Two more seconds bring no second guard-state line, because nothing has changed; the key below
  // adds its own line without waiting for a tick.
  on.tick(50);
  EXPECT_EQ(on.of("diagnostic").size(), 1u);
  on.desktop.pressKey("x");
  ASSERT_EQ(on.of("diagnostic").size(), 2u);
  EXPECT_EQ(on.of("diagnostic")[1]["check"], "key-state");
}

}  // namespace
}  // namespace picker::testing
