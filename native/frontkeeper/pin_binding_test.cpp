/*
 * Runs the binding, release, status and thread rules of the pinning library against every build,
 * and the focus rules against the builds that have them. Each test creates windows in the
 * simulated application, calls the exports through `lib`, then compares the answers with what the
 * simulation recorded. The windows must be made after `lib` exists, because its constructor resets
 * the simulation; the fixture member ensures that. A test usually pins before the event it
 * studies, so that there is a raised level, a timer or an observer to be undone.
 */
#include <gtest/gtest.h>

#include "pin_test_support.h"

namespace frontkeeper::testing {
namespace {

// Binding, release and the plain queries behave alike in all eight builds.
class PinBinding : public ::testing::TestWithParam<Build> {
 protected:
  PinLibrary lib{GetParam()};
};

TEST_P(PinBinding, BindsOnlyAWindowWhoseTitleIsUnique) {
  makeWindow("Twin");
  makeWindow("Twin");
  app::Window* single = makeWindow("Tavisk Panel 1f3a", 2);

  EXPECT_EQ(lib.bind("Absent"), 0);
  EXPECT_EQ(lib.bind("Twin"), 0);
  EXPECT_EQ(lib.bind("tavisk panel 1f3a"), 0) << "titles compare exactly";
  EXPECT_EQ(lib.bind("Tavisk Panel 1f3a "), 0) << "titles are not trimmed";
  EXPECT_EQ(lib.bind(nullptr), 0);
  EXPECT_EQ(lib.status(), -1);

  // The level of 2 given to the window comes back from `level()`, since binding reads the level
  // and changes only the title.
  EXPECT_EQ(lib.bind("Tavisk Panel 1f3a"), 1);
  EXPECT_STREQ(app::title(single), lib.info().panelTitle);
  EXPECT_EQ(lib.status(), 0);
  EXPECT_EQ(lib.level(), 2);
}

TEST_P(PinBinding, FailedBindLeavesThePreviousBindingUntouched) {
  app::Window* panel = makeWindow("Panel", 1, true);
  makeWindow("Twin");
  makeWindow("Twin");
  ASSERT_EQ(lib.bind("Panel"), 1);
  ASSERT_EQ(lib.set(1), 1);
  // Recorded after pinning, so the values are the pinned ones. `bindPanel` counts the matching
  // titles before it calls `releasePanel`; if it released first, a refused title would already
  // have restored the level and removed the timer and observers.
  const std::int64_t level = app::level(panel);
  const bool hides = app::hidesOnDeactivate(panel);
  const std::size_t observers = sim::observerCount();
  const std::size_t timers = sim::timerCount();

  EXPECT_EQ(lib.bind("Twin"), 0);
  EXPECT_EQ(lib.bind("Nowhere"), 0);

  EXPECT_EQ(lib.status(), 1);
  EXPECT_EQ(app::level(panel), level);
  EXPECT_EQ(app::hidesOnDeactivate(panel), hides);
  EXPECT_EQ(sim::observerCount(), observers);
  EXPECT_EQ(sim::timerCount(), timers);
}

TEST_P(PinBinding, BindingASecondPanelRestoresTheFirst) {
  app::Window* first = makeWindow("First", 0, false);
  app::Window* second = makeWindow("Second", 1, true);
  ASSERT_EQ(lib.bind("First"), 1);
  ASSERT_EQ(lib.set(1), 1);
  ASSERT_EQ(app::level(first), 4) << "pinned while the host is active";

  // `bindPanel` runs a full `releasePanel` before it adopts the new window. That puts the first
  // panel back from 4 to its saved level 0 and clears the pin, so the second panel starts unpinned
  // at its own level 1.
  ASSERT_EQ(lib.bind("Second"), 1);

  EXPECT_EQ(app::level(first), 0);
  EXPECT_FALSE(app::hidesOnDeactivate(first));
  EXPECT_STREQ(app::title(first), lib.info().panelTitle) << "the old panel keeps its new title";
  EXPECT_EQ(lib.status(), 0) << "the pin belonged to the old binding";
  EXPECT_EQ(lib.level(), 1);
  EXPECT_TRUE(app::hidesOnDeactivate(second));
  if (hasEngagement(GetParam())) {
    EXPECT_EQ(sim::timerCount(), 0u);
  }
}

TEST_P(PinBinding, StatusAndLevelFollowBindingAndRelease) {
  app::Window* panel = makeWindow("Panel", 0, false);
  EXPECT_EQ(lib.status(), -1);
  EXPECT_EQ(lib.level(), -1);
  ASSERT_EQ(lib.set(1), 0) << "pinning needs a binding";

  ASSERT_EQ(lib.bind("Panel"), 1);
  EXPECT_EQ(lib.status(), 0);
  EXPECT_EQ(lib.level(), 0);
  // Any nonzero value pins, and `status()` still answers 1 rather than 7. The level goes from 0 to
  // 4 and returns to 0 on `set(0)`, which ends the pin but keeps the binding.
  EXPECT_EQ(lib.set(7), 1);
  EXPECT_EQ(lib.status(), 1);
  EXPECT_EQ(lib.level(), 4);
  EXPECT_EQ(lib.set(0), 1);
  EXPECT_EQ(lib.status(), 0);
  EXPECT_EQ(lib.level(), 0);
  EXPECT_FALSE(app::hidesOnDeactivate(panel));

  // Pinned again so that the release below has a raised level to undo.
  ASSERT_EQ(lib.set(1), 1);
  lib.release();
  EXPECT_EQ(lib.status(), -1);
  EXPECT_EQ(lib.level(), -1);
  EXPECT_EQ(app::level(panel), 0) << "release restores the saved level";
  EXPECT_FALSE(app::hidesOnDeactivate(panel));
  EXPECT_STREQ(app::title(panel), lib.info().panelTitle) << "release does not give the old title back";
  EXPECT_EQ(sim::observerCount(), 0u);
  EXPECT_EQ(sim::workspaceObserverCount(), 0u);
  EXPECT_EQ(sim::timerCount(), 0u);
}

TEST_P(PinBinding, ClosingThePanelEndsTheBinding) {
  app::Window* panel = makeWindow("Panel");
  ASSERT_EQ(lib.bind("Panel"), 1);
  ASSERT_EQ(lib.set(1), 1);

  // With engagement, the `WindowWillClose` observer runs `releasePanel`, which also removes the
  // timer and the observers. Builds without engagement register no observers; there the binding
  // ends because the state holds the panel only weakly.
  sim::closeWindow(panel);

  EXPECT_EQ(lib.status(), -1);
  EXPECT_EQ(lib.level(), -1);
  EXPECT_EQ(sim::timerCount(), 0u);
  EXPECT_EQ(sim::observerCount(), 0u);
  EXPECT_EQ(sim::workspaceObserverCount(), 0u);
}

TEST_P(PinBinding, PanelDestroyedWithoutNoticeReadsAsUnbound) {
  app::Window* panel = makeWindow("Panel");
  ASSERT_EQ(lib.bind("Panel"), 1);
  ASSERT_EQ(lib.set(1), 1);

  // No close notification arrives here, so `releasePanel` does not run and the timer and observers
  // outlive the panel. The weak target alone makes the library read as unbound, and even unpinning
  // is refused.
  sim::destroyWindow(panel);
  EXPECT_EQ(lib.status(), -1);
  EXPECT_EQ(lib.level(), -1);
  EXPECT_EQ(lib.set(0), 0);
  sim::advanceClock(1.0);  // an orphaned guard timer ticks harmlessly

  // Releasing with a dead target still drops the timer and observers; only the restoring of level
  // and hide setting is skipped.
  lib.release();
  EXPECT_EQ(sim::timerCount(), 0u);
  EXPECT_EQ(sim::observerCount(), 0u);
}

TEST_P(PinBinding, CallsFromAnotherThreadAreRefusedAndChangeNothing) {
  const Build build = GetParam();
  app::Window* panel = makeWindow("Panel", 0, false);
  makeWindow("Other");
  ASSERT_EQ(lib.bind("Panel"), 1);
  // Binding has just written the new title, so the record is emptied here. Whatever it holds
  // afterwards comes from the other thread.
  sim::clearWrites();

  onOtherThread([&] {
    EXPECT_EQ(lib.bind("Other"), 0);
    EXPECT_EQ(lib.set(1), 0);
    // The panel is bound, yet the answer off the main thread is -1. The same call on the main
    // thread below gives 0, which also proves that the `release()` here did nothing.
    EXPECT_EQ(lib.status(), -1);
    EXPECT_EQ(lib.level(), -1);
    lib.release();
    if (hasFocusAndOrder(build)) {
      EXPECT_EQ(lib.raise(), 0);
      EXPECT_EQ(lib.minimized(), 0);
      EXPECT_EQ(lib.frontState(), -1);
      lib.captureFocus();
    }
    if (hasEngagement(build)) {
      EXPECT_EQ(lib.brush(1), 0);
      EXPECT_EQ(lib.keepFront(), 0);
      EXPECT_STREQ(lib.diagnostics(), "{}");
    }
    if (hasRendererScope(build)) {
      // Even clearing the scope is refused on this thread, although on the main thread a clear
      // succeeds.
      EXPECT_EQ(lib.rendererScope(0, nullptr), 0);
      EXPECT_EQ(lib.rendererScope(static_cast<int>(sim::hostPid()), "/x"), 0);
    }
    if (hasPickerScope(build)) {
      EXPECT_EQ(lib.pickerScope(0, nullptr), 0);
    }
  });

  EXPECT_TRUE(sim::writes().empty()) << "nothing off the main thread touches a window";
  EXPECT_EQ(lib.status(), 0) << "still bound, not pinned";
  EXPECT_STREQ(app::title(panel), lib.info().panelTitle);
  if (hasEngagement(build)) {
    EXPECT_EQ(sim::timerCount(), 0u);
    EXPECT_EQ(diagnosticsOf(lib)["brush"], false);
  }
}

INSTANTIATE_TEST_SUITE_P(AllBuilds, PinBinding,
    ::testing::ValuesIn(everyBuild()),
    buildName);

// Capturing the focus and giving it back on raise, in every build that has both.
class PinFocus : public ::testing::TestWithParam<Build> {
 protected:
  PinLibrary lib{GetParam()};
};

TEST_P(PinFocus, RaiseGivesTheFocusBackToTheCapturedWindow) {
  app::Window* panel = makeWindow("Panel");
  app::Window* canvas = makeWindow("Canvas");
  ASSERT_EQ(lib.bind("Panel"), 1);
  // The canvas must be key at the capture and the panel key at the raise; otherwise there would be
  // nothing to remember or nothing to give back.
  app::makeKey(canvas);
  lib.captureFocus();
  app::makeKey(panel);

  EXPECT_EQ(lib.raise(), 1);
  EXPECT_EQ(app::keyWindow(), canvas);
}

TEST_P(PinFocus, CaptureWhileThePanelIsKeyRemembersNothing) {
  app::Window* panel = makeWindow("Panel");
  app::Window* canvas = makeWindow("Canvas");
  ASSERT_EQ(lib.bind("Panel"), 1);
  app::makeKey(canvas);
  lib.captureFocus();
  app::makeKey(panel);
  lib.captureFocus();  // forgets the canvas

  // Raising succeeds without a remembered window; the key window then simply stays the panel.
  EXPECT_EQ(lib.raise(), 1);
  EXPECT_EQ(app::keyWindow(), panel);
  EXPECT_EQ(countWrites(sim::Write::MakeKey, canvas), 1u) << "only the test's own makeKey";
}

// Capturing works unbound, but binding starts with a full release, which forgets the window in
// every build except one of the direct rule, whose release keeps only binding and pin.
TEST_P(PinFocus, FocusCapturedBeforeBindingSurvivesOnlyInTheDirectBuild) {
  app::Window* canvas = makeWindow("Canvas");
  app::Window* panel = makeWindow("Panel");
  app::makeKey(canvas);
  lib.captureFocus();
  ASSERT_EQ(lib.bind("Panel"), 1);
  app::makeKey(panel);

  EXPECT_EQ(lib.raise(), 1);
  EXPECT_EQ(app::keyWindow(), buildInfo(GetParam()).rule == Rule::Direct ? canvas : panel);
}

// Limited by feature because a wrapper whose export is missing adds a test failure of its own.
INSTANTIATE_TEST_SUITE_P(FocusBuilds, PinFocus,
    ::testing::ValuesIn(buildsWith(&Features::focusAndOrder)),
    buildName);

}  // namespace
}  // namespace frontkeeper::testing
