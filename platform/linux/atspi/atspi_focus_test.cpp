// The focused element of a real GTK window, read over a private accessibility bus under Xvfb.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "atspi_accessibility.h"
#include "atspi_roles.h"
#include "support/child.h"
#include "support/environment.h"
#include "support/file_text.h"
#include "support/test_session.h"
#include "support/wait_for.h"

namespace platform::atspi {
namespace {

using Clock = std::chrono::steady_clock;

using tavisk::testing::Child;
using tavisk::testing::exactEnvironment;
using tavisk::testing::fileText;
using tavisk::testing::TestSession;
using tavisk::testing::waitFor;

// The small GTK window of the session showing WIDGET, its standard output in OUT; it leads a process
// group of its own, stopped with whatever it started.
Child::Options focusWindow(const TestSession& session, const char* widget, const std::string& out) {
  Child::Options options;
  options.args = {FOCUS_WINDOW, widget};
  options.env = exactEnvironment(session.environment());
  options.outPath = out;
  options.errPath = session.home() + "/window.err";
  options.group = base::ProcessGroup::Own;
  return options;
}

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
  ASSERT_TRUE(waitFor([&] { return accessibility->isTrusted(); }));

  const FocusCase cases[] = {{"entry", "AXTextField", true}, {"drawing", "AXLayoutArea", false}};
  for (const FocusCase& c : cases) {
    std::string out = session.home() + "/" + c.widget + ".out";
    Child window(focusWindow(session, c.widget, out));
    ASSERT_GT(window.pid(), 0);
    EXPECT_TRUE(waitFor([&] { return fileText(out).find("ready") != std::string::npos; })) << c.widget;
    desktop::FocusedElement focus;
    EXPECT_TRUE(waitFor([&] {
      focus = accessibility->focusedElement(window.pid());
      return focus.hasElement;
    })) << c.widget << " error " << focus.error;
    EXPECT_EQ(focus.error, 0);
    EXPECT_EQ(focus.role.value_or(""), c.role);
    EXPECT_EQ(focus.subrole.has_value(), c.editable) << c.widget;
    if (c.editable) {
      EXPECT_EQ(focus.subrole.value_or(""), "AXContentEditable");
    }
    window.stop(10);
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
  ASSERT_TRUE(waitFor([&] { return accessibility->isTrusted(); }));
  std::string out = session.home() + "/drawing.out";
  Child window(focusWindow(session, "drawing", out));
  ASSERT_GT(window.pid(), 0);
  EXPECT_TRUE(waitFor([&] { return fileText(out).find("ready") != std::string::npos; }));
  accessibility->follow(window.pid());
  desktop::FocusedElement focus;
  EXPECT_TRUE(waitFor([&] {
    accessibility->follow(window.pid());
    focus = accessibility->focusedElement(window.pid());
    return focus.hasElement;
  })) << "error " << focus.error;
  EXPECT_EQ(focus.role.value_or(""), "AXLayoutArea");
  // Another application has no reading of its own yet: it is not given this one's.
  EXPECT_EQ(accessibility->focusedElement(window.pid() + 100000).error, kErrorCannotComplete);
  window.stop(10);
}

}  // namespace
}  // namespace platform::atspi
