/*
 * Checks which processes the full build accepts as renderer and picker, and when one of them in
 * front raises the panel. The fixture adds both processes and binds a panel; tests then scope
 * them, change the simulated process table or the frontmost application, and read the result from
 * the diagnostics, the panel's level and the timer count. Nothing is pinned and no brush runs, so
 * a raised level comes from the scopes alone.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "pin_test_support.h"
#include "platform/process.h"

namespace frontkeeper::testing {
namespace {

const char* const kPickerPath = "/Library/Tavisk/view-picker.app/Contents/MacOS/view-picker";

// The full build, bound to a panel, with a renderer and a picker process.
class PinScopes : public ::testing::Test {
 protected:
  // The window has to exist before bind() looks for its title; lib is a member, so it is already
  // constructed when this body runs.
  PinScopes() {
    sim::addProcess(kRendererPid, kRendererPath);
    sim::addProcess(kPickerPid, kPickerPath);
    panel = makeWindow("Panel");
    EXPECT_EQ(lib.bind("Panel"), 1);
  }

  // Takes a flag written as a boolean or as a number; at() throws on an unknown key, so a misspelt
  // one cannot pass as false.
  bool flag(const char* key) {
    const nlohmann::json d = diagnosticsOf(lib);
    const nlohmann::json& value = d.at(key);
    return value.is_boolean() ? value.get<bool>() : value.get<int>() != 0;
  }

  PinLibrary lib{Build::Full};
  app::Window* panel = nullptr;
};

TEST_F(PinScopes, PathsAreComparedExactlyAgainstTheRealProcessTable) {
  const std::optional<std::string> self = platform::executablePath(getpid());
  ASSERT_TRUE(self.has_value());
  std::string oneOff = *self;
  // Picks a letter that differs from the last one, whatever that is, so the path keeps its length
  // and is wrong in one byte.
  oneOff.back() = oneOff.back() == 'x' ? 'y' : 'x';
  std::string longer = *self;
  longer.push_back('/');

  EXPECT_EQ(lib.rendererScope(getpid(), oneOff.c_str()), 0);
  EXPECT_EQ(lib.rendererScope(getpid(), longer.c_str()), 0);
  EXPECT_EQ(lib.rendererScope(getpid(), self->substr(0, self->size() - 1).c_str()), 0);
  EXPECT_FALSE(flag("renderer_scoped"));
  // A refused scope returns before updateGuard(), so no timer starts; the accepted one below
  // starts it.
  EXPECT_EQ(sim::timerCount(), 0u);

  EXPECT_EQ(lib.rendererScope(getpid(), self->c_str()), 1);
  EXPECT_TRUE(flag("renderer_scoped"));
  EXPECT_EQ(sim::timerCount(), 1u);
}

TEST_F(PinScopes, RefusalsLeaveTheEarlierScopeInPlace) {
  ASSERT_EQ(lib.rendererScope(kRendererPid, kRendererPath), 1);
  EXPECT_EQ(lib.rendererScope(kRendererPid, nullptr), 0);
  EXPECT_EQ(lib.rendererScope(kRendererPid, "/Applications/D5 Render.app/Contents/MacOS/D5 Rendex"), 0);
  EXPECT_EQ(lib.rendererScope(999999, kRendererPath), 0) << "no such process";
  // The picker process exists, but its path is not the renderer's, so the comparison refuses it.
  EXPECT_EQ(lib.pickerScope(kPickerPid, kRendererPath), 0);
  EXPECT_EQ(lib.pickerScope(kPickerPid, nullptr), 0);

  // With the renderer in front, renderer_front also proves that the stored path is still the first
  // one, because a changed path would no longer match.
  sim::activateApplication(kRendererPid);
  EXPECT_TRUE(flag("renderer_scoped"));
  EXPECT_TRUE(flag("renderer_front"));
  EXPECT_FALSE(flag("picker_scoped"));
}

TEST_F(PinScopes, ScopesNeedABindingButClearingDoesNot) {
  lib.release();
  EXPECT_EQ(lib.rendererScope(kRendererPid, kRendererPath), 0);
  EXPECT_EQ(lib.rendererScope(0, nullptr), 1);
  // A pid of zero or less means clear, and the path is then not looked at.
  EXPECT_EQ(lib.rendererScope(-5, "/whatever"), 1);
  EXPECT_EQ(lib.pickerScope(0, nullptr), 1);
}

TEST_F(PinScopes, PickerScopeOnlyUnderARendererScope) {
  EXPECT_EQ(lib.pickerScope(kPickerPid, kPickerPath), 0);
  ASSERT_EQ(lib.rendererScope(kRendererPid, kRendererPath), 1);
  EXPECT_EQ(lib.pickerScope(kPickerPid, kPickerPath), 1);
  EXPECT_TRUE(flag("picker_scoped"));

  ASSERT_EQ(lib.rendererScope(0, nullptr), 1);
  EXPECT_FALSE(flag("renderer_scoped"));
  EXPECT_FALSE(flag("picker_scoped")) << "clearing the renderer clears the picker";
  // The cleared renderer owner is 0 again, so the picker is refused just as it was at the start.
  EXPECT_EQ(lib.pickerScope(kPickerPid, kPickerPath), 0);
}

TEST_F(PinScopes, PickerInFrontCountsOnlyWhileTheRendererStillRuns) {
  ASSERT_EQ(lib.rendererScope(kRendererPid, kRendererPath), 1);
  ASSERT_EQ(lib.pickerScope(kPickerPid, kPickerPath), 1);
  sim::activateApplication(kPickerPid);
  EXPECT_TRUE(flag("picker_front"));
  EXPECT_FALSE(flag("renderer_front"));
  // A partner in front engages the full rule by itself: the level goes to 4 and hiding is off,
  // although the host is not the active application.
  EXPECT_EQ(app::level(panel), 4);
  EXPECT_FALSE(app::hidesOnDeactivate(panel));
  EXPECT_TRUE(app::isVisible(panel));

  // The renderer's path now reads as nothing, so the picker stops counting even though its own
  // process still matches.
  sim::endProcess(kRendererPid);
  lib.keepFront();
  EXPECT_FALSE(flag("picker_front"));
  EXPECT_TRUE(flag("renderer_scoped")) << "a scope stays set when its process exits";
  EXPECT_EQ(app::level(panel), 0);
}

TEST_F(PinScopes, AReusedPidNeverCountsAsInFront) {
  ASSERT_EQ(lib.rendererScope(kRendererPid, kRendererPath), 1);
  ASSERT_EQ(lib.pickerScope(kPickerPid, kPickerPath), 1);
  sim::endProcess(kRendererPid);
  sim::addProcess(kRendererPid, "/usr/bin/another-program");
  sim::activateApplication(kRendererPid);
  EXPECT_FALSE(flag("renderer_front"));
  EXPECT_EQ(app::level(panel), 0);

  // With a valid renderer, the picker's changed path is the one reason left for the check to fail.
  sim::addProcess(kRendererPid, kRendererPath);  // the renderer is back under the same pid
  sim::endProcess(kPickerPid);
  sim::addProcess(kPickerPid, "/usr/bin/another-program");
  sim::activateApplication(kPickerPid);
  EXPECT_FALSE(flag("picker_front"));
  EXPECT_EQ(app::level(panel), 0);
}

TEST_F(PinScopes, ARendererThatExitedNoLongerHoldsThePanel) {
  ASSERT_EQ(lib.rendererScope(kRendererPid, kRendererPath), 1);
  sim::activateApplication(kRendererPid);
  ASSERT_EQ(app::level(panel), 4);
  sim::endProcess(kRendererPid);
  lib.keepFront();
  EXPECT_FALSE(flag("renderer_front"));
  EXPECT_EQ(app::level(panel), 0);
  EXPECT_EQ(sim::timerCount(), 1u) << "the scope and its timer stay until cleared";
}

TEST_F(PinScopes, ReleaseClearsBothScopes) {
  ASSERT_EQ(lib.rendererScope(kRendererPid, kRendererPath), 1);
  ASSERT_EQ(lib.pickerScope(kPickerPid, kPickerPath), 1);
  lib.release();
  // Binding again shows that the new binding does not inherit the old scopes or their timer.
  ASSERT_EQ(lib.bind("Tavisk"), 1);
  EXPECT_FALSE(flag("renderer_scoped"));
  EXPECT_FALSE(flag("picker_scoped"));
  EXPECT_EQ(sim::timerCount(), 0u);
}

}  // namespace
}  // namespace frontkeeper::testing
