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

namespace platform::linux_desktop {
namespace {

using Clock = std::chrono::steady_clock;

std::string fileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

template <typename F>
bool eventually(F condition, double timeoutSeconds = 30) {
  auto deadline = Clock::now() + std::chrono::duration<double>(timeoutSeconds);
  while (Clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return condition();
}

struct FocusCase {
  const char* widget;
  const char* role;
  bool editable;
};

TEST(AtspiFocus, TheFocusedWidgetOfAGtkWindowGivesItsRoleAndTheEditableExclusion) {
  testing::TestSession session(testing::TestSession::Display::Xvfb);
  ASSERT_TRUE(session.ok()) << session.error();
  ASSERT_TRUE(session.setAccessibilityEnabled(true));
  // A generous query bound: the window's own main loop answers, on a loaded machine.
  auto accessibility = makeAtspiAccessibility(session.busAddress(), AtspiBounds{10, 2, 0.1});
  ASSERT_TRUE(eventually([&] { return accessibility->isTrusted(); }));

  const FocusCase cases[] = {{"entry", "AXTextField", true}, {"drawing", "AXLayoutArea", false}};
  for (const FocusCase& c : cases) {
    std::string out = session.home() + "/" + c.widget + ".out";
    pid_t window = testing::spawn({FOCUS_WINDOW, c.widget}, session.environment(), out, session.home() + "/window.err");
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
    testing::stopChild(window);
  }
}

}  // namespace
}  // namespace platform::linux_desktop
