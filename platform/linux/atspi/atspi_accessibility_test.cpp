#include "atspi_accessibility.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "atspi_roles.h"
#include "support/silent_bus.h"
#include "support/test_session.h"
#include "support/wait_for.h"

namespace platform::atspi {
namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

using tavisk::testing::SilentBus;
using tavisk::testing::TestSession;
using tavisk::testing::waitFor;

TEST(AtspiAccessibility, WithoutASessionBusItIsNotTrustedAndAnswersAtOnce) {
  auto start = Clock::now();
  auto accessibility = makeAtspiAccessibility(std::nullopt);
  EXPECT_FALSE(accessibility->isTrusted());
  desktop::FocusedElement focus = accessibility->focusedElement(::getpid());
  EXPECT_EQ(focus.error, kErrorApiDisabled);
  EXPECT_FALSE(focus.hasElement);
  accessibility.reset();
  // Nothing to wait for: far below the start-up bound of two seconds.
  EXPECT_LT(secondsSince(start), 0.5);
}

TEST(AtspiAccessibility, AHungBusHoldsNoCallLongerThanItsBound) {
  SilentBus bus;
  auto start = Clock::now();
  // A query bound of a whole second: a call that waited on the bus would take at least that long,
  // far beyond what a loaded machine adds to one that does not.
  auto accessibility = makeAtspiAccessibility(bus.address(), AtspiBounds{0.2, 1.0, 0.25});
  EXPECT_FALSE(accessibility->isTrusted());
  double firstAnswer = secondsSince(start);
  EXPECT_GE(firstAnswer, 0.15);
  EXPECT_LT(firstAnswer, 2.0);
  // Once the start-up bound has passed, no call waits on the bus at all.
  for (int i = 0; i < 50; ++i) {
    auto tick = Clock::now();
    EXPECT_FALSE(accessibility->isTrusted());
    EXPECT_EQ(accessibility->focusedElement(1).error, kErrorApiDisabled);
    EXPECT_LT(secondsSince(tick), 0.5);
  }
  // Going away cancels the worker's pending connection instead of waiting for the bus.
  auto end = Clock::now();
  accessibility.reset();
  EXPECT_LT(secondsSince(end), 2.0);
}

TEST(AtspiAccessibility, TrustFollowsTheDesktopsAccessibilitySwitch) {
  TestSession session(TestSession::Display::Headless);
  ASSERT_TRUE(session.ok()) << session.error();
  ASSERT_TRUE(session.setAccessibilityEnabled(false));
  auto accessibility = makeAtspiAccessibility(session.busAddress(), AtspiBounds{10, 0.005, 0.1});
  EXPECT_FALSE(accessibility->isTrusted());
  ASSERT_TRUE(session.setAccessibilityEnabled(true));
  EXPECT_TRUE(waitFor([&] { return accessibility->isTrusted(); }));
  ASSERT_TRUE(session.setAccessibilityEnabled(false));
  EXPECT_TRUE(waitFor([&] { return !accessibility->isTrusted(); }));
}

TEST(AtspiAccessibility, AProcessWithoutAnAccessibleApplicationHasNoFocusedElement) {
  TestSession session(TestSession::Display::Headless);
  ASSERT_TRUE(session.ok()) << session.error();
  ASSERT_TRUE(session.setAccessibilityEnabled(true));
  auto accessibility = makeAtspiAccessibility(session.busAddress(), AtspiBounds{10, 2, 0.1});
  ASSERT_TRUE(waitFor([&] { return accessibility->isTrusted(); }));
  desktop::FocusedElement focus = accessibility->focusedElement(::getpid());
  EXPECT_NE(focus.error, 0);
  EXPECT_FALSE(focus.hasElement);
}

}  // namespace
}  // namespace platform::atspi
