/*
 * Loads the built guard library as a host would and checks its C interface against a simulated
 * application with a clock the tests move by hand. Each test arms or holds the guard, sends
 * ordering calls to the shared colour panel, and compares visibility, the active flag and the
 * count of swallowed calls. Further tests look at the method tables, to see that the hook changes
 * the colour panel class and leaves its parents alone. Loading and unloading around each test
 * gives it a fresh guard state.
 */
#include <cmath>
#include <cstdio>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "platform/app/application.h"
#include "platform/app/colour_panel.h"
#include "sim_application.h"
#include "sim_object_runtime.h"

namespace {

namespace app = platform::app;
namespace sim = platform::sim;

// The guard library loaded with dlopen against a fresh simulated application, as the host loads it.
class ColourGuard : public ::testing::Test {
 protected:
  // The simulation is reset before loading, so the library meets a new application with its clock
  // and classes in their starting state.
  ColourGuard() {
    sim::reset();
    handle = dlopen(SWATCHWARD_PATH, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      ADD_FAILURE() << dlerror();
      return;
    }
    // dlsym gives null for a missing export, and a test calling it would crash; the export test
    // below reports such a name properly.
    begin = reinterpret_cast<int (*)(double)>(dlsym(handle, "zq_guard_begin"));
    hold = reinterpret_cast<int (*)(int)>(dlsym(handle, "zq_guard_hold"));
    end = reinterpret_cast<void (*)()>(dlsym(handle, "zq_guard_end"));
    visible = reinterpret_cast<int (*)()>(dlsym(handle, "zq_guard_visible"));
    blocked = reinterpret_cast<std::int64_t (*)()>(dlsym(handle, "zq_guard_blocked_count"));
    active = reinterpret_cast<int (*)()>(dlsym(handle, "zq_guard_active"));
  }

  ~ColourGuard() override {
    // The replaced methods point into the library: drop them before it goes.
    sim::reset();
    if (handle == nullptr) return;
    dlclose(handle);
    // RTLD_NOLOAD loads nothing and returns a handle just when the library is still in memory.
    // That handle holds a reference of its own, hence the extra dlclose.
    void* still = dlopen(SWATCHWARD_PATH, RTLD_NOW | RTLD_NOLOAD);
    if (still != nullptr) {
      dlclose(still);
      ADD_FAILURE() << "the guard library stayed loaded; its state would leak into the next test";
    }
  }

  // Joins before returning, so work may capture the test's locals by reference and its
  // expectations are recorded before the test goes on.
  static void onOtherThread(const std::function<void()>& work) {
    std::thread thread(work);
    thread.join();
  }

  // Call this before arming the guard: an active guard would swallow the ordering call and the
  // panel would not be shown.
  app::Window* shownColourPanel() {
    app::Window* panel = sim::sharedColorPanel();
    app::makeKeyAndOrderFront(panel, nullptr);
    return panel;
  }

  void* handle = nullptr;
  int (*begin)(double) = nullptr;
  int (*hold)(int) = nullptr;
  void (*end)() = nullptr;
  int (*visible)() = nullptr;
  std::int64_t (*blocked)() = nullptr;
  int (*active)() = nullptr;
};

TEST_F(ColourGuard, ExportsExactlyItsSixFunctions) {
  const std::set<std::string> expected = {"zq_guard_begin", "zq_guard_hold", "zq_guard_end", "zq_guard_visible",
      "zq_guard_blocked_count", "zq_guard_active"};
  std::set<std::string> listed;
  std::string command = "nm -D --defined-only '";
  command.append(SWATCHWARD_PATH);
  command.append("'");
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char line[4096];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::istringstream fields(line);
    std::string last;
    // nm prints the name as the last field, after the address and type, so the last word of each
    // line is kept.
    for (std::string part; fields >> part;) last = part;
    if (!last.empty()) listed.insert(last);
  }
  pclose(pipe);
  // Comparing whole sets also catches an extra symbol that leaks out of the library, and an empty
  // listing if nm fails.
  EXPECT_EQ(listed, expected);
  for (const std::string& name : expected) EXPECT_NE(dlsym(handle, name.c_str()), nullptr) << name;
}

struct Duration {
  const char* name;
  double seconds;
  // The seconds the guard should stay active once the duration is clamped; 0 means it is not
  // active even right after begin.
  double lasts;
};

class ColourGuardDuration : public ColourGuard, public ::testing::WithParamInterface<Duration> {};

TEST_P(ColourGuardDuration, BeginClampsTheDuration) {
  const Duration& d = GetParam();
  ASSERT_EQ(begin(d.seconds), 1);
  // A zero duration puts the deadline at the current uptime, and the guard needs the uptime to be
  // below it.
  if (d.lasts == 0) {
    EXPECT_EQ(active(), 0);
    return;
  }
  EXPECT_EQ(active(), 1);
  // For the row "ten" the deadline is 3 seconds away: the guard is active at 2.99 and over at
  // 3.00.
  sim::advanceClock(d.lasts - 0.01);
  EXPECT_EQ(active(), 1);
  sim::advanceClock(0.01);
  EXPECT_EQ(active(), 0) << "active only strictly before the deadline";
}

// Not a number compares false with everything, so it would slip through both range checks; the
// clamp tests for it first and uses 3.
INSTANTIATE_TEST_SUITE_P(Durations, ColourGuardDuration,
    ::testing::Values(Duration{"negative", -1, 0}, Duration{"zero", 0, 0}, Duration{"half", 0.5, 0.5},
        Duration{"three", 3, 3}, Duration{"ten", 10, 3},
        Duration{"infinite", std::numeric_limits<double>::infinity(), 3},
        Duration{"not_a_number", std::nan(""), 3}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(ColourGuard, ALaterBeginCanShortenTheGuard) {
  ASSERT_EQ(begin(10), 1);
  // The first call is clamped to 3 seconds; the second replaces that deadline instead of keeping
  // the later one.
  ASSERT_EQ(begin(0.5), 1);
  sim::advanceClock(0.5);
  EXPECT_EQ(active(), 0);
}

TEST_F(ColourGuard, BeginOrdersAnOpenColourPanelOutWithoutCountingIt) {
  app::Window* panel = shownColourPanel();
  ASSERT_EQ(visible(), 1);
  // A negative duration is clamped to 0, so this call takes the panel off screen without leaving a
  // guard behind.
  ASSERT_EQ(begin(-1), 1);
  EXPECT_EQ(visible(), 0);
  EXPECT_FALSE(app::isVisible(panel));
  EXPECT_EQ(active(), 0);
  EXPECT_EQ(blocked(), 0);
}

TEST_F(ColourGuard, ArmingOffTheMainThreadIsRefusedAndInstallsNothing) {
  sim::ObjectClass* colour = sim::colorPanelClass();
  sim::ObjectClass* window = sim::classNamed("Window");
  // Looks a selector up through the class and its parents, so the colour panel class and Window
  // give the same implementation until the hook gives the former its own.
  const auto implementationOf = [](sim::ObjectClass* cls) {
    return sim::methodImplementation(sim::instanceMethod(cls, sim::kMakeKeyAndOrderFront));
  };
  onOtherThread([&] {
    EXPECT_EQ(begin(1), 0);
    EXPECT_EQ(hold(1), 0);
  });
  EXPECT_EQ(active(), 0);
  EXPECT_EQ(implementationOf(colour), implementationOf(window)) << "nothing replaced";

  ASSERT_EQ(begin(1), 1);
  EXPECT_NE(implementationOf(colour), implementationOf(window));
  onOtherThread([&] {
    // If accepted, this would move the deadline to the current time and end the guard, so the
    // check at 0.9 of its 1 second would fail.
    EXPECT_EQ(begin(-1), 0);
    EXPECT_EQ(hold(0), 0);
  });
  sim::advanceClock(0.9);
  EXPECT_EQ(active(), 1) << "the deadline stayed where the main thread put it";
}

TEST_F(ColourGuard, EveryOrderingInOfTheSharedPanelIsSwallowedAndCounted) {
  app::Window* panel = sim::sharedColorPanel();
  ASSERT_EQ(begin(3), 1);
  // Drops what the setup and begin may have recorded, so the log checked at the end covers the
  // swallowed calls alone.
  sim::clearWrites();
  app::orderFront(panel, nullptr);
  app::makeKeyAndOrderFront(panel, nullptr);
  app::orderFrontRegardless(panel);
  sim::orderWindow(panel, sim::kOrderAbove, 0);
  // Placing the panel below other windows still brings it on screen, so it counts as an ordering
  // in; with the four calls above that makes five.
  sim::orderWindow(panel, sim::kOrderBelow, 0);
  EXPECT_EQ(blocked(), 5);
  EXPECT_EQ(visible(), 0);
  EXPECT_NE(app::keyWindow(), panel);
  EXPECT_TRUE(sim::writes().empty());
}

TEST_F(ColourGuard, OnlyTheSharedPanelIsAffected) {
  app::Window* panel = sim::sharedColorPanel();
  // This window shares the hooked class, so the hook does run for it; the check for the shared
  // panel lets it through before the count goes up.
  app::Window* otherColourPanel = sim::createWindow({"Other colours", 3, false, "ColorPanel", false});
  app::Window* plainPanel = sim::createWindow({"Tavisk", 0, false, "Panel", false});
  ASSERT_EQ(begin(3), 1);

  app::makeKeyAndOrderFront(panel, nullptr);
  EXPECT_FALSE(app::isVisible(panel));
  EXPECT_EQ(blocked(), 1);

  app::makeKeyAndOrderFront(otherColourPanel, nullptr);
  EXPECT_TRUE(app::isVisible(otherColourPanel));
  app::makeKeyAndOrderFront(plainPanel, nullptr);
  EXPECT_TRUE(app::isVisible(plainPanel));
  EXPECT_EQ(app::keyWindow(), plainPanel);
  EXPECT_EQ(blocked(), 1);
}

TEST_F(ColourGuard, OrderingOutIsNeverSwallowedNorCounted) {
  app::Window* panel = shownColourPanel();
  ASSERT_EQ(hold(1), 1);
  // One swallowed call first, so the count that must stay put is 1 and not merely the untouched
  // zero.
  app::makeKeyAndOrderFront(panel, nullptr);
  const std::int64_t before = blocked();
  ASSERT_EQ(before, 1);
  app::orderOut(panel, nullptr);
  // Ordering out goes through the same call as above and below, so the hook has to tell them apart
  // by the direction.
  sim::orderWindow(panel, sim::kOrderOut, 0);
  EXPECT_FALSE(app::isVisible(panel));
  EXPECT_EQ(blocked(), before);
}

TEST_F(ColourGuard, HoldOutlastsDeadlinesAndReleasingLeavesTwoSeconds) {
  app::Window* panel = shownColourPanel();
  ASSERT_EQ(hold(1), 1);
  EXPECT_EQ(visible(), 0) << "holding orders the panel out";
  // The two-second deadline is long past; the hold flag alone keeps the guard active.
  sim::advanceClock(60);
  EXPECT_EQ(active(), 1);
  app::orderFront(panel, nullptr);
  EXPECT_EQ(visible(), 0);

  ASSERT_EQ(hold(1), 1);  // re-arms the two seconds
  // The second hold at 60 moved the deadline to 62. Letting go at 61.5 leaves half a second, and
  // at 62 the guard is over.
  sim::advanceClock(1.5);
  ASSERT_EQ(hold(0), 1);
  EXPECT_EQ(active(), 1);
  sim::advanceClock(0.5);
  EXPECT_EQ(active(), 0);

  ASSERT_EQ(hold(1), 1);
  // Unlike hold(0), end() clears the deadline along with the flag, so no tail remains.
  end();
  EXPECT_EQ(active(), 0);
  app::orderFront(panel, nullptr);
  EXPECT_EQ(visible(), 1) << "outside the guard the panel behaves normally";
}

TEST_F(ColourGuard, QueriesNeverCreateTheColourPanel) {
  // Both the query and the arming calls ask whether the panel exists before touching it, so a host
  // that does not use colours gets no panel from them.
  EXPECT_EQ(visible(), 0);
  ASSERT_EQ(begin(1), 1);
  ASSERT_EQ(hold(1), 1);
  EXPECT_EQ(active(), 1);
  EXPECT_EQ(blocked(), 0);
  end();
  EXPECT_FALSE(app::colourPanelExists());
}

TEST_F(ColourGuard, TheCountIsNeverReset) {
  app::Window* panel = sim::sharedColorPanel();
  ASSERT_EQ(begin(1), 1);
  app::orderFront(panel, nullptr);
  app::orderFront(panel, nullptr);
  end();
  EXPECT_EQ(blocked(), 2);
  ASSERT_EQ(begin(1), 1);
  EXPECT_EQ(blocked(), 2);
  // Two seconds pass the one-second deadline, so the next call goes through, shows the panel and
  // leaves the count at 2.
  sim::advanceClock(2);
  app::orderFront(panel, nullptr);
  EXPECT_EQ(blocked(), 2) << "calls outside the guard are not counted";
  EXPECT_EQ(visible(), 1);
}

TEST_F(ColourGuard, AnInheritedMethodIsReplacedOnTheColourPanelClassAlone) {
  sim::ObjectClass* window = sim::classNamed("Window");
  sim::ObjectClass* panelClass = sim::classNamed("Panel");
  const sim::Implementation base = sim::methodImplementation(sim::instanceMethod(window, sim::kOrderFront));
  // The replacement must carry the same type encoding as the inherited method, since it is called
  // through the same selector and signature.
  const std::string types = sim::methodTypeEncoding(sim::instanceMethod(window, sim::kOrderFront));
  ASSERT_EQ(begin(1), 1);
  ASSERT_EQ(begin(1), 1);  // installs once

  sim::Method* own = sim::instanceMethod(sim::colorPanelClass(), sim::kOrderFront);
  EXPECT_NE(sim::methodImplementation(own), base);
  EXPECT_EQ(sim::methodTypeEncoding(own), types);
  EXPECT_EQ(sim::methodImplementation(sim::instanceMethod(window, sim::kOrderFront)), base);
  EXPECT_EQ(sim::methodImplementation(sim::instanceMethod(panelClass, sim::kOrderFront)), base);
  // addMethod refuses a selector the class already defines itself; an inherited one would not stop
  // it.
  EXPECT_FALSE(sim::addMethod(sim::colorPanelClass(), sim::kOrderFront, base, "v@:@"))
      << "the replacement sits on the colour panel class itself";
}

// A colour panel class that overrides makeKeyAndOrderFront: itself, as a real one may.
int overrideCalls = 0;

// Looks the inherited method up on Panel rather than on its own class, where it would find itself
// or the replacement and recurse.
void colourPanelMakeKey(app::Window* self, const char* selector, void* sender) {
  ++overrideCalls;
  auto inherited = reinterpret_cast<sim::OrderFrontImp>(
      sim::methodImplementation(sim::instanceMethod(sim::classNamed("Panel"), sim::kMakeKeyAndOrderFront)));
  inherited(self, selector, sender);
}

// The replacements go in at the first begin, so shaping the class after loading is early enough.
class ColourGuardOverOwnMethod : public ColourGuard {
 protected:
  // The base constructor has already reset the simulation and loaded the library. The counter is a
  // global that outlives each test, so it starts again from zero here.
  ColourGuardOverOwnMethod() {
    overrideCalls = 0;
    EXPECT_TRUE(sim::addMethod(sim::colorPanelClass(), sim::kMakeKeyAndOrderFront,
        reinterpret_cast<sim::Implementation>(&colourPanelMakeKey), "v@:@"));
  }
};

TEST_F(ColourGuardOverOwnMethod, TheClassesOwnMethodGetsTheReplacementAndStillRunsOutsideTheGuard) {
  app::Window* panel = sim::sharedColorPanel();
  ASSERT_EQ(begin(1), 1);
  sim::Method* own = sim::instanceMethod(sim::colorPanelClass(), sim::kMakeKeyAndOrderFront);
  EXPECT_NE(sim::methodImplementation(own), reinterpret_cast<sim::Implementation>(&colourPanelMakeKey));

  app::makeKeyAndOrderFront(panel, nullptr);
  // The hook decides before the saved method runs, so a swallowed call does not reach the class's
  // own code.
  EXPECT_EQ(overrideCalls, 0);
  EXPECT_EQ(blocked(), 1);

  end();
  app::makeKeyAndOrderFront(panel, nullptr);
  EXPECT_EQ(overrideCalls, 1) << "the saved implementation is the class's own";
  EXPECT_EQ(visible(), 1);
  EXPECT_EQ(app::keyWindow(), panel);
}

#ifdef FRONTKEEPER_PATH
// Both libraries in one host: the pinned Tavisk panel still comes forward while the colour panel
// is held back.
TEST_F(ColourGuard, PinnedPanelStillComesForwardDuringTheGuard) {
  void* pin = dlopen(FRONTKEEPER_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(pin, nullptr) << dlerror();
  auto bind = reinterpret_cast<int (*)(const char*)>(dlsym(pin, "zq_pin_bind"));
  auto set = reinterpret_cast<int (*)(int)>(dlsym(pin, "zq_pin_set"));
  auto keepFront = reinterpret_cast<int (*)()>(dlsym(pin, "zq_pin_keep_front"));
  app::Window* tavisk = sim::createWindow({"Tavisk panel", 0, false, "Panel", true});
  app::Window* colours = sim::sharedColorPanel();
  ASSERT_EQ(bind("Tavisk panel"), 1);
  ASSERT_EQ(set(1), 1);
  ASSERT_EQ(hold(1), 1);

  // Taking the pinned panel off screen gives keepFront() something to do; its class is Panel,
  // which the colour hook does not touch.
  app::orderOut(tavisk, nullptr);
  EXPECT_EQ(keepFront(), 1);
  EXPECT_TRUE(app::isVisible(tavisk));
  app::orderFront(colours, nullptr);
  EXPECT_FALSE(app::isVisible(colours));
  EXPECT_EQ(blocked(), 1);

  sim::reset();  // drops the pinning library's observers and timer before it goes
  dlclose(pin);
}
#endif

}  // namespace
