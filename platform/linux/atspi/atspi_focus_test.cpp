// The focused element of a real GTK window, read over a private accessibility bus under Xvfb.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "atspi_accessibility.h"
#include "atspi_roles.h"
#include "test_session.h"
#include "test_support.h"

namespace platform::atspi {
namespace {

using Clock = std::chrono::steady_clock;

using platform::linux_desktop::testing::eventually;
using platform::linux_desktop::testing::fileText;
using platform::linux_desktop::testing::spawn;
using platform::linux_desktop::testing::stopChild;
using platform::linux_desktop::testing::TestSession;

struct FocusCase {
  const char* widget;
  const char* role;
  bool editable;
};

TEST(AtspiFocus, TheFocusedWidgetOfAGtkWindowGivesItsRoleAndTheEditableExclusion) {
  TestSession session(TestSession::Display::Xvfb);
  ASSERT_TRUE(session.ok()) << session.error();
  ASSERT_TRUE(session.setAccessibilityEnabled(true));
  // A generous query bound: the window's own main loop answers, on a loaded machine.
  auto accessibility = makeAtspiAccessibility(session.busAddress(), AtspiBounds{10, 2, 0.1});
  ASSERT_TRUE(eventually([&] { return accessibility->isTrusted(); }));

  const FocusCase cases[] = {{"entry", "AXTextField", true}, {"drawing", "AXLayoutArea", false}};
  for (const FocusCase& c : cases) {
    std::string out = session.home() + "/" + c.widget + ".out";
    pid_t window = spawn({FOCUS_WINDOW, c.widget}, session.environment(), out, session.home() + "/window.err");
    ASSERT_GT(window, 0);
    EXPECT_TRUE(eventually([&] { return fileText(out).find("ready") != std::string::npos; })) << c.widget;
    desktop::FocusedElement focus;
    EXPECT_TRUE(eventually([&] {
      focus = accessibility->focusedElement(window);
      return focus.hasElement;
    })) << c.widget << " error " << focus.error;
    EXPECT_EQ(focus.error, 0);
    EXPECT_EQ(focus.role.value_or(""), c.role);
    EXPECT_EQ(focus.subrole.has_value(), c.editable) << c.widget;
    if (c.editable) {
      EXPECT_EQ(focus.subrole.value_or(""), "AXContentEditable");
    }
    stopChild(window);
  }
}

TEST(AtspiFocus, AFollowedApplicationIsAnsweredFromItsBackgroundReadingWhenTheBusIsSlow) {
  TestSession session(TestSession::Display::Xvfb);
  ASSERT_TRUE(session.ok()) << session.error();
  ASSERT_TRUE(session.setAccessibilityEnabled(true));
  // A bound no bus round trip can meet: every answer must come from the background reading.
  AtspiBounds bounds;
  bounds.startupSeconds = 10;
  bounds.querySeconds = 0;
  bounds.trustPollSeconds = 0.1;
  auto accessibility = makeAtspiAccessibility(session.busAddress(), bounds);
  ASSERT_TRUE(eventually([&] { return accessibility->isTrusted(); }));
  std::string out = session.home() + "/drawing.out";
  pid_t window = spawn({FOCUS_WINDOW, "drawing"}, session.environment(), out, session.home() + "/window.err");
  ASSERT_GT(window, 0);
  EXPECT_TRUE(eventually([&] { return fileText(out).find("ready") != std::string::npos; }));
  accessibility->follow(window);
  desktop::FocusedElement focus;
  EXPECT_TRUE(eventually([&] {
    accessibility->follow(window);
    focus = accessibility->focusedElement(window);
    return focus.hasElement;
  })) << "error " << focus.error;
  EXPECT_EQ(focus.role.value_or(""), "AXLayoutArea");
  // Another application has no reading of its own yet: it is not given this one's.
  EXPECT_EQ(accessibility->focusedElement(window + 100000).error, kErrorCannotComplete);
  stopChild(window);
}

}  // namespace
}  // namespace platform::atspi
