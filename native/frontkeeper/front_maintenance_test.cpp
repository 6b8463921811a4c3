/*
 * Drives the full build through its exports against a simulated desktop and checks the level, hide
 * setting, order, focus and guard timer that result. The fixture registers the partner processes,
 * and bindPanel creates and binds the window that the tests then cover, hide, minimise or close.
 * Where writes are counted, the record is cleared just before the step under test, so that the
 * setup does not count. The timer follows the simulated clock, so ticks happen when a test
 * advances it and need no real waiting.
 */
#include <gtest/gtest.h>

#include "pin_test_support.h"

namespace frontkeeper::testing {
namespace {


// Who takes the front in a policy row: the host itself, an unrelated process, or the renderer
// partner.
enum class Front { Host, Other, Renderer };

pid_t pidOf(Front front) {
  switch (front) {
    case Front::Host:
      return sim::hostPid();
    case Front::Other:
      return kOtherPid;
    case Front::Renderer:
      return kRendererPid;
  }
  return 0;
}

// The full build with a panel titled "Panel" and two partner processes.
class PinFrontMaintenance : public ::testing::Test {
 protected:
  // The processes have to exist before a scope names them, because a scope is accepted only when
  // the path matches the executable of that pid.
  PinFrontMaintenance() {
    sim::addProcess(kRendererPid, kRendererPath);
    sim::addProcess(kOtherPid, "/Applications/Finder.app/Contents/MacOS/Finder");
  }

  // Uses EXPECT rather than ASSERT because a function that returns a value cannot contain a fatal
  // assertion.
  app::Window* bindPanel(app::WindowLevel level = 0, bool hides = false) {
    app::Window* panel = makeWindow("Panel", level, hides);
    EXPECT_EQ(lib.bind("Panel"), 1);
    return panel;
  }

  PinLibrary lib{Build::Full};
};

// The fields up to savedHides set up the situation; level and hides are what the panel must show
// after a pass.
struct PolicyRow {
  // Becomes the suffix of the test's name, so it must be unique and made of letters, digits and
  // underscores.
  const char* situation;
  bool pinned;
  bool brush;
  Front front;
  bool hidden;
  bool savedHides;
  app::WindowLevel level;
  bool hides;
};

// Joins the fixture with the row parameter, so the parameterised tests can use the same library
// and bindPanel.
class PinPolicyTable : public PinFrontMaintenance, public ::testing::WithParamInterface<PolicyRow> {};

TEST_P(PinPolicyTable, LevelAndHideSettingFollowThePolicy) {
  const PolicyRow& row = GetParam();
  app::Window* panel = bindPanel(0, row.savedHides);
  // The renderer scope is set in every row, so rows with another application in front also show
  // that a scope alone raises nothing.
  ASSERT_EQ(lib.rendererScope(kRendererPid, kRendererPath), 1);
  ASSERT_EQ(lib.set(row.pinned), 1);
  ASSERT_EQ(lib.brush(row.brush), 1);
  if (row.hidden) {
    sim::hideApplication(pidOf(row.front));
  } else {
    sim::activateApplication(pidOf(row.front));
  }
  // An explicit pass makes the result independent of which notifications the steps above have
  // sent.
  lib.keepFront();

  EXPECT_EQ(app::level(panel), row.level);
  EXPECT_EQ(app::hidesOnDeactivate(panel), row.hides);
}

// Pinned or brushed, the panel stands at 4 while the host is active and falls back to its saved 0
// behind an unrelated application, with hiding on in both cases. The renderer in front gives 4
// with hiding off, even when the saved setting was on. Hiding the host then changes only the
// level: renderer_front expects 4 and hidden_renderer_front 0, both without hiding.
INSTANTIATE_TEST_SUITE_P(Situations, PinPolicyTable,
    ::testing::Values(
        PolicyRow{"nothing_engaged", false, false, Front::Host, false, false, 0, false},
        PolicyRow{"nothing_engaged_saved_hides", false, false, Front::Host, false, true, 0, true},
        PolicyRow{"nothing_engaged_other_front", false, false, Front::Other, false, true, 0, true},
        PolicyRow{"pinned_active", true, false, Front::Host, false, false, 4, true},
        PolicyRow{"brush_active", false, true, Front::Host, false, false, 4, true},
        PolicyRow{"pinned_inactive", true, false, Front::Other, false, false, 0, true},
        PolicyRow{"brush_inactive", false, true, Front::Other, false, false, 0, true},
        PolicyRow{"renderer_front", false, false, Front::Renderer, false, true, 4, false},
        PolicyRow{"renderer_front_pinned", true, false, Front::Renderer, false, false, 4, false},
        PolicyRow{"hidden_pinned", true, false, Front::Other, true, false, 0, true},
        PolicyRow{"hidden_renderer_front", false, false, Front::Renderer, true, true, 0, false}),
    [](const auto& row) { return std::string(row.param.situation); });

// A saved level of 8 is above the raised level of 4, so max(8, 4) keeps it through pinning, the
// renderer's activation, unpinning and a raise.
TEST_F(PinFrontMaintenance, RaisingNeverLowersAHighSavedLevel) {
  app::Window* panel = bindPanel(8);
  ASSERT_EQ(lib.set(1), 1);
  EXPECT_EQ(app::level(panel), 8);
  ASSERT_EQ(lib.rendererScope(kRendererPid, kRendererPath), 1);
  sim::activateApplication(kRendererPid);
  EXPECT_EQ(app::level(panel), 8);
  ASSERT_EQ(lib.set(0), 1);
  EXPECT_EQ(lib.raise(), 1);
  EXPECT_EQ(app::level(panel), 8);
}

// After the setup neither keepFront nor the clock is used, so each change checked here comes from
// a notification.
TEST_F(PinFrontMaintenance, NotificationsRunTheMaintenancePass) {
  app::Window* panel = bindPanel();
  ASSERT_EQ(lib.set(1), 1);
  ASSERT_EQ(lib.rendererScope(kRendererPid, kRendererPath), 1);

  sim::activateApplication(kOtherPid);  // resign active
  EXPECT_EQ(app::level(panel), 0);
  sim::activateApplication(kRendererPid);  // workspace activation
  EXPECT_EQ(app::level(panel), 4);
  EXPECT_FALSE(app::hidesOnDeactivate(panel));
  sim::activateApplication(sim::hostPid());  // become active
  EXPECT_TRUE(app::hidesOnDeactivate(panel));

  app::Window* canvas = makeWindow("Canvas", 4);
  sim::setCovered(panel, true);
  // Cleared after covering the panel, so the one write counted belongs to the pass that the new
  // key window starts.
  sim::clearWrites();
  app::makeKeyAndOrderFront(canvas, nullptr);  // became key
  EXPECT_EQ(countWrites(sim::Write::OrderFront, panel), 1u);
}

// The first fields describe what stands in the panel's way; broughtForward says whether one pass
// must answer with an ordering.
struct CoverRow {
  const char* situation;
  app::WindowLevel keyLevel;  // -1: no other key window
  bool covered;
  bool orderedOut;
  bool broughtForward;
};

class PinCovering : public PinFrontMaintenance, public ::testing::WithParamInterface<CoverRow> {};

TEST_P(PinCovering, PanelIsBroughtForwardOnlyWhenCovered) {
  const CoverRow& row = GetParam();
  app::Window* panel = bindPanel();
  app::Window* canvas = row.keyLevel >= 0 ? makeWindow("Canvas", row.keyLevel) : nullptr;
  if (canvas) app::makeKey(canvas);
  ASSERT_EQ(lib.set(1), 1);
  // Ordering posts nothing, so the library learns of it only in the next pass.
  if (canvas) app::orderFront(canvas, nullptr);
  if (row.covered) sim::setCovered(panel, true);
  if (row.orderedOut) app::orderOut(panel, nullptr);
  sim::clearWrites();

  EXPECT_EQ(lib.keepFront(), 1);

  EXPECT_EQ(countWrites(sim::Write::OrderFront, panel), row.broughtForward ? 1u : 0u);
  // The whole record is no longer than the ordering count, so the pass wrote no level or hide
  // setting; set(1) had already applied them.
  EXPECT_EQ(sim::writes().size(), row.broughtForward ? 1u : 0u);
  // Only a key window above the pinned panel's level of 4 leaves the panel behind after the pass.
  EXPECT_EQ(lib.frontState(), row.keyLevel > 4 ? 0 : 1);
}

// The pinned panel stands at 4. A key window at 0 is below it by level, one at 4 is in front
// because it was ordered last, and one at 5 is left above, since ordering does not cross levels.
INSTANTIATE_TEST_SUITE_P(Situations, PinCovering,
    ::testing::Values(CoverRow{"uncovered", -1, false, false, false},
        CoverRow{"fully_covered", -1, true, false, true},
        CoverRow{"ordered_out", -1, false, true, true},
        CoverRow{"key_window_lower_level", 0, false, false, false},
        CoverRow{"key_window_same_level_in_front", 4, false, false, true},
        CoverRow{"key_window_higher_level", 5, false, false, false}),
    [](const auto& row) { return std::string(row.param.situation); });

TEST_F(PinFrontMaintenance, ModalWindowOrSheetSuspendsReorderingButNotTheLevel) {
  for (const bool modal : {true, false}) {
    SCOPED_TRACE(modal ? "modal window" : "attached sheet");
    app::Window* panel = bindPanel();
    app::Window* dialog = makeWindow("Dialog");
    ASSERT_EQ(lib.set(1), 1);
    sim::setCovered(panel, true);
    if (modal) {
      sim::setModalWindow(dialog);
    } else {
      sim::setAttachedSheet(panel, dialog);
    }
    // Put back to 0 by hand, so that the pass has a level to repair while ordering is suspended.
    app::setLevel(panel, 0);
    sim::clearWrites();

    lib.keepFront();
    EXPECT_EQ(app::level(panel), 4);
    EXPECT_EQ(countWrites(sim::Write::OrderFront, panel), 0u);

    // The panel is still covered, so once the dialog is gone the next pass orders it front exactly
    // once.
    sim::closeWindow(dialog);
    lib.keepFront();
    EXPECT_EQ(countWrites(sim::Write::OrderFront, panel), 1u);
    // The next round creates another window titled "Panel", and binding succeeds only when a
    // single window carries the title.
    sim::closeWindow(panel);
  }
}

// The panel is neither pinned nor brushed here; the renderer in front is the only reason to keep
// it forward.
TEST_F(PinFrontMaintenance, OverTheRendererACoveredPanelComesForwardRegardless) {
  app::Window* panel = bindPanel();
  ASSERT_EQ(lib.rendererScope(kRendererPid, kRendererPath), 1);
  sim::activateApplication(kRendererPid);
  sim::setCovered(panel, true);
  sim::clearWrites();

  EXPECT_EQ(lib.keepFront(), 1) << "visible although the host is inactive";
  EXPECT_EQ(countWrites(sim::Write::OrderFrontRegardless, panel), 1u);
  EXPECT_EQ(countWrites(sim::Write::OrderFront, panel), 0u);
  EXPECT_EQ(app::occlusionState(panel) & app::kOcclusionVisible, app::kOcclusionVisible);
}

TEST_F(PinFrontMaintenance, PassOverAnUncoveredPanelAmongFiftyWindowsWritesNothing) {
  // These windows get levels 0 to 2, all below the pinned panel's 4, so they fill the order
  // without covering it by level.
  for (int i = 0; i < 49; ++i) makeWindow("Window " + std::to_string(i), i % 3);
  app::Window* panel = bindPanel();
  // The key window shares the panel's raised level of 4, so levels cannot settle the matter and
  // each pass has to compare positions in the order.
  app::Window* canvas = sim::createWindow({"Canvas", 4, false, "Window", true});
  app::orderFront(panel, nullptr);
  app::makeKey(canvas);
  ASSERT_EQ(lib.set(1), 1);
  // The panel must already be in front, or the first pass would rightly write an ordering.
  ASSERT_EQ(lib.frontState(), 1);
  sim::clearWrites();

  for (int i = 0; i < 10; ++i) EXPECT_EQ(lib.keepFront(), 1);
  sim::advanceClock(2.0);  // ten guard ticks

  EXPECT_TRUE(sim::writes().empty()) << sim::writes().size() << " writes";
}

// The timer is tied to the reasons as a whole: clearing the pin while the brush is active keeps
// it, and clearing the last reason stops it.
TEST_F(PinFrontMaintenance, GuardTimerRunsWhilePinnedBrushOrRendererScope) {
  bindPanel();
  EXPECT_EQ(sim::timerCount(), 0u) << "binding starts no timer";
  ASSERT_EQ(lib.set(1), 1);
  EXPECT_EQ(sim::timerCount(), 1u);
  ASSERT_EQ(lib.brush(1), 1);
  EXPECT_EQ(sim::timerCount(), 1u) << "one timer, however many reasons";
  ASSERT_EQ(lib.set(0), 1);
  EXPECT_EQ(sim::timerCount(), 1u);
  ASSERT_EQ(lib.brush(0), 1);
  EXPECT_EQ(sim::timerCount(), 0u);

  ASSERT_EQ(lib.rendererScope(kRendererPid, kRendererPath), 1);
  EXPECT_EQ(sim::timerCount(), 1u);
  sim::addProcess(5151, "/picker");
  ASSERT_EQ(lib.pickerScope(5151, "/picker"), 1);
  EXPECT_EQ(sim::timerCount(), 1u);
  // The picker scope is still set at this point, yet the count drops to 0, because updateGuard
  // does not count a picker as a reason.
  ASSERT_EQ(lib.rendererScope(0, nullptr), 1);
  EXPECT_EQ(sim::timerCount(), 0u);

  // Pinned first, so that release has a running timer to stop.
  ASSERT_EQ(lib.set(1), 1);
  lib.release();
  EXPECT_EQ(sim::timerCount(), 0u);
}

// The clock stands at 0.15, 0.25 and 0.45 seconds after pinning, while the ticks fall at 0.2 and
// 0.4; the checks therefore expect 0, 1 and 2 orderings.
TEST_F(PinFrontMaintenance, GuardTimerRepairsTheFrontFiveTimesASecond) {
  app::Window* panel = bindPanel();
  ASSERT_EQ(lib.set(1), 1);
  sim::setCovered(panel, true);
  sim::clearWrites();

  sim::advanceClock(0.15);
  EXPECT_EQ(countWrites(sim::Write::OrderFront, panel), 0u);
  sim::advanceClock(0.1);
  EXPECT_EQ(countWrites(sim::Write::OrderFront, panel), 1u);
  // Ordering the panel front uncovered it, so without covering it again the second tick would find
  // nothing to do.
  sim::setCovered(panel, true);
  sim::advanceClock(0.2);
  EXPECT_EQ(countWrites(sim::Write::OrderFront, panel), 2u);
}

TEST_F(PinFrontMaintenance, NotificationDuringAPassDoesNotStartASecondPass) {
  app::Window* panel = bindPanel();
  app::Window* canvas = makeWindow("Canvas", 4);
  ASSERT_EQ(lib.set(1), 1);
  sim::setCovered(panel, true);
  // While the pass orders the panel front, another window takes the key and the front, posting
  // its notification synchronously into the running pass.
  bool fired = false;
  sim::setWriteHook([&](app::Window* window, sim::Write kind) {
    if (window != panel || kind != sim::Write::OrderFront || fired) return;
    // Set before the nested call, so a wrongly started second pass would show up as a second
    // counted write instead of running the hook over and over.
    fired = true;
    app::makeKeyAndOrderFront(canvas, nullptr);
  });
  sim::clearWrites();

  lib.keepFront();
  // The hook captures locals by reference, so it has to be removed before the test returns.
  sim::setWriteHook(nullptr);

  EXPECT_TRUE(fired);
  EXPECT_EQ(countWrites(sim::Write::OrderFront, panel), 1u);
  EXPECT_EQ(lib.frontState(), 0) << "the nested pass did not answer the canvas";
  lib.keepFront();
  EXPECT_EQ(lib.frontState(), 1) << "the next pass does";
}

// Takes one pair of windows through the branches of frontState: unbound, panel key, equal levels
// decided by order, key window higher and lower, panel minimised, panel ordered out, and no key
// window.
TEST_F(PinFrontMaintenance, FrontStateComparesThePanelWithTheKeyWindow) {
  EXPECT_EQ(lib.frontState(), -1);
  app::Window* panel = bindPanel(4);
  app::Window* canvas = makeWindow("Canvas", 4);

  app::makeKey(panel);
  EXPECT_EQ(lib.frontState(), 1) << "panel is key";
  app::makeKeyAndOrderFront(canvas, nullptr);
  EXPECT_EQ(lib.frontState(), 0) << "same level, key window in front";
  app::orderFront(panel, nullptr);
  EXPECT_EQ(lib.frontState(), 1) << "same level, panel in front";
  app::setLevel(canvas, 5);
  EXPECT_EQ(lib.frontState(), 0) << "key window on a higher level";
  app::setLevel(canvas, 3);
  EXPECT_EQ(lib.frontState(), 1) << "key window on a lower level";
  sim::setMinimized(panel, true);
  EXPECT_EQ(lib.minimized(), 1);
  EXPECT_EQ(lib.frontState(), 0) << "minimised";
  // Undone before the panel is ordered out, so that the next 0 can come only from its not being
  // visible.
  sim::setMinimized(panel, false);
  app::orderOut(panel, nullptr);
  EXPECT_EQ(lib.frontState(), 0) << "not visible";
  app::orderFront(panel, nullptr);
  sim::activateApplication(kOtherPid);
  EXPECT_EQ(lib.frontState(), 1) << "no key window while inactive";
}

TEST_F(PinFrontMaintenance, RaiseRestoresAMinimisedPanelWithoutAnimation) {
  app::Window* panel = bindPanel();
  app::Window* canvas = makeWindow("Canvas");
  app::setAnimationBehavior(panel, 3);
  sim::setMinimized(panel, true);
  // Another window holds the focus before the raise, which lets the test see that restoring the
  // panel does not keep it.
  app::makeKey(canvas);
  sim::clearWrites();

  EXPECT_EQ(lib.raise(), 1);

  EXPECT_EQ(lib.minimized(), 0);
  ASSERT_EQ(countWrites(sim::Write::Deminiaturize, panel), 1u);
  // Each event carries the animation behaviour in force when it was written, so this checks the
  // moment of restoring; the check after the loop covers the return to 3.
  for (const sim::WriteEvent& event : sim::writes()) {
    if (event.kind != sim::Write::Deminiaturize) continue;
    EXPECT_EQ(event.animationBehavior, app::kAnimationNone);
  }
  EXPECT_EQ(app::animationBehavior(panel), 3);
  EXPECT_EQ(app::keyWindow(), canvas);
  EXPECT_TRUE(app::isVisible(panel));
}

TEST_F(PinFrontMaintenance, RaiseOverTheRendererKeepsTheFocusWithTheRenderer) {
  app::Window* panel = bindPanel();
  app::Window* canvas = makeWindow("Canvas");
  app::makeKey(canvas);
  // Remembers the canvas, so that a raise would have a window to give the focus to; the zero
  // MakeKey count below then means that this step was skipped on purpose.
  lib.captureFocus();
  ASSERT_EQ(lib.rendererScope(kRendererPid, kRendererPath), 1);
  sim::activateApplication(kRendererPid);
  sim::clearWrites();

  EXPECT_EQ(lib.raise(), 1);
  EXPECT_EQ(countWrites(sim::Write::OrderFrontRegardless, panel), 1u);
  EXPECT_EQ(countWrites(sim::Write::MakeKey, canvas), 0u);
  // Raised to 4 without a pin, because the raise applies the policy for a renderer in front.
  EXPECT_EQ(app::level(panel), 4);
}

// A window with the right title exists but was never bound, so the exports must refuse and leave
// it unwritten.
TEST_F(PinFrontMaintenance, RaiseAndQueriesRefuseWhenUnbound) {
  makeWindow("Panel");
  EXPECT_EQ(lib.raise(), 0);
  EXPECT_EQ(lib.minimized(), 0);
  EXPECT_EQ(lib.keepFront(), 0);
  EXPECT_EQ(lib.brush(1), 0);
  EXPECT_TRUE(sim::writes().empty());
}

}  // namespace
}  // namespace frontkeeper::testing
