/*
 * Exercises the simulated application from both sides: control functions in platform::sim arrange
 * windows, processes and the clock, and the platform::app calls that library code uses read the
 * result back. Both sides work on one shared state, so the fixture resets it around each test.
 * Most tests make one change at a time and check the visible effect before the next, so the order
 * of statements within a test matters.
 */
#include "sim_application.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

#include "platform/app/application.h"
#include "platform/app/colour_panel.h"
#include "sim_object_runtime.h"

namespace {

namespace app = platform::app;
namespace sim = platform::sim;

class SimApplication : public ::testing::Test {
 protected:
  // The reset also makes the thread running the test the main thread, which the main thread test
  // relies on. Resetting again on destruction drops observers and timers whose callbacks capture
  // the test's locals by reference.
  SimApplication() { sim::reset(); }
  ~SimApplication() override { sim::reset(); }

  static app::Window* window(const char* title, app::WindowLevel level = 0, bool hides = false) {
    return sim::createWindow({title, level, hides, "Window", true});
  }
};

// The two windows at level 0 stand newest first, below level 4. Fronting "low" passes only
// "later", while raising "later" to level 5 carries it past "high" without any ordering call.
TEST_F(SimApplication, OrdersByLevelFirstThenByOrderWithinALevel) {
  app::Window* low = window("low", 0);
  app::Window* high = window("high", 4);
  app::Window* later = window("later", 0);
  EXPECT_EQ(app::windowsFrontToBack(), (std::vector<app::Window*>{high, later, low}));

  app::orderFront(low, nullptr);
  EXPECT_EQ(app::windowsFrontToBack(), (std::vector<app::Window*>{high, low, later}));
  app::setLevel(later, 5);
  EXPECT_EQ(app::windowsFrontToBack(), (std::vector<app::Window*>{later, high, low}));
  app::orderOut(high, nullptr);
  EXPECT_EQ(app::windowsFrontToBack(), (std::vector<app::Window*>{later, low}));
  EXPECT_EQ(app::windows(), (std::vector<app::Window*>{low, high, later})) << "creation order, all windows";
}

TEST_F(SimApplication, InactiveApplicationHidesWindowsThatHideOnDeactivate) {
  app::Window* hiding = window("hiding", 0, true);
  app::Window* staying = window("staying", 0, false);
  app::makeKey(staying);
  sim::activateApplication(777);
  EXPECT_FALSE(app::isActive());
  EXPECT_FALSE(app::isVisible(hiding));
  EXPECT_TRUE(app::isVisible(staying));
  EXPECT_EQ(app::keyWindow(), nullptr) << "no key window while inactive";
  sim::activateApplication(sim::hostPid());
  EXPECT_TRUE(app::isVisible(hiding));
  EXPECT_EQ(app::keyWindow(), staying);

  // This window does not hide on deactivation, so only the hidden flag of the application can take
  // it off screen.
  sim::hideApplication(777);
  EXPECT_FALSE(app::isVisible(staying));
  EXPECT_EQ(app::occlusionState(staying), 0u);
}

TEST_F(SimApplication, NotificationsArePostedSynchronouslyAndObserversMayLeaveWhileCalled) {
  std::vector<std::string> seen;
  app::Window* panel = window("panel");
  // Declared ahead of the first observer because that callback captures it by reference and reads
  // the token only when the notification arrives.
  app::ObserverToken second = 0;
  const app::ObserverToken first = app::addObserver(app::Notification::ApplicationDidResignActive, nullptr,
      [&](app::Window*) {
        seen.push_back("first");
        app::removeObserver(second);
      });
  second = app::addObserver(app::Notification::ApplicationDidResignActive, nullptr,
      [&](app::Window*) { seen.push_back("second"); });
  app::addObserver(app::Notification::WindowWillClose, panel, [&](app::Window* w) {
    seen.push_back(std::string("closing ") + app::title(w));
  });
  app::addWorkspaceActivationObserver([&](pid_t pid) { seen.push_back("activated " + std::to_string(pid)); });

  sim::activateApplication(777);
  sim::closeWindow(window("other"));
  sim::closeWindow(panel);
  // "second" is missing because the first observer removed it during the same post, and "other"
  // because the closing observer is registered for the panel alone.
  EXPECT_EQ(seen, (std::vector<std::string>{"first", "activated 777", "closing panel"}));
  app::removeObserver(first);
  EXPECT_EQ(sim::observerCount(), 1u);
}

TEST_F(SimApplication, TimersFireInTimeOrderUntilInvalidated) {
  std::vector<double> ticks;
  app::TimerToken token = 0;
  // Ticks fall at 1000.2, 1000.4 and 1000.6. Advancing by 0.5 reaches the first two, and the next
  // advance stops at the third although 10 seconds leave room for many more.
  token = app::addRepeatingTimer(0.2, [&] {
    ticks.push_back(app::uptimeSeconds());
    if (ticks.size() == 3) app::invalidateTimer(token);
  });
  sim::advanceClock(0.5);
  EXPECT_EQ(ticks.size(), 2u);
  sim::advanceClock(10);
  ASSERT_EQ(ticks.size(), 3u);
  EXPECT_NEAR(ticks[2] - ticks[0], 0.4, 1e-9);
  EXPECT_EQ(sim::timerCount(), 0u);
}

TEST_F(SimApplication, WeakReferenceEmptiesWhenTheWindowGoes) {
  app::Window* w = window("w");
  const app::WeakWindow weak(w);
  EXPECT_EQ(weak.get(), w);
  // No notification is posted here, so the reference has to become empty without hearing of a
  // close.
  sim::destroyWindow(w);
  EXPECT_EQ(weak.get(), nullptr);
  EXPECT_EQ(app::WeakWindow().get(), nullptr);
}

TEST_F(SimApplication, MainThreadIsTheThreadThatStartedTheApplication) {
  EXPECT_TRUE(app::isMainThread());
  bool elsewhere = true;
  std::thread([&] { elsewhere = app::isMainThread(); }).join();
  EXPECT_FALSE(elsewhere);
}

TEST_F(SimApplication, SimulatedProcessesShadowTheRealTable) {
  EXPECT_TRUE(app::executablePath(getpid()).has_value()) << "real processes are read from /proc";
  sim::addProcess(4242, "/renderer");
  EXPECT_EQ(app::executablePath(4242), "/renderer");
  sim::endProcess(4242);
  EXPECT_EQ(app::executablePath(4242), std::nullopt);
  sim::addProcess(4242, "/reused");
  EXPECT_EQ(app::executablePath(4242), "/reused");
}

TEST_F(SimApplication, MethodsAreInheritedAndAddedPerClass) {
  sim::ObjectClass* base = sim::classNamed("Window");
  sim::ObjectClass* colour = sim::colorPanelClass();
  ASSERT_NE(colour, nullptr);
  EXPECT_EQ(sim::superclass(sim::superclass(colour)), base);
  sim::Method* inherited = sim::instanceMethod(colour, sim::kOrderFront);
  // An inherited lookup yields the superclass's own Method object. Replacing its implementation
  // would therefore change the base class too, which is why the override below is added to the
  // subclass.
  EXPECT_EQ(inherited, sim::instanceMethod(base, sim::kOrderFront));
  EXPECT_EQ(sim::instanceMethod(colour, "noSuchSelector"), nullptr);

  // Static, so that the lambda can count without a capture; only a captureless lambda converts to
  // the plain function pointer stored in a method table.
  static int calls = 0;
  const auto counting = [](app::Window*, const char*, void*) { ++calls; };
  const auto erased = reinterpret_cast<sim::Implementation>(+counting);
  EXPECT_TRUE(sim::addMethod(colour, sim::kOrderFront, erased, "v@:@"));
  EXPECT_FALSE(sim::addMethod(colour, sim::kOrderFront, erased, "v@:@")) << "the class has its own now";

  EXPECT_FALSE(app::colourPanelExists());
  app::Window* panel = sim::sharedColorPanel();
  EXPECT_TRUE(app::colourPanelExists());
  EXPECT_EQ(sim::sharedColorPanel(), panel);
  app::Window* plain = window("plain");
  app::orderFront(panel, nullptr);
  app::orderFront(plain, nullptr);
  EXPECT_EQ(calls, 1) << "only the colour panel class dispatches to the added method";
  // The shared panel starts ordered out and the added method does not call the inherited one, so
  // nothing orders it in.
  EXPECT_FALSE(app::isVisible(panel));
}

}  // namespace
