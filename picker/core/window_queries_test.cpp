/*
 * Checks the window and focus queries against a simulated desktop. A test fills the simulation
 * with processes, windows and a focused element, asks a question, then changes one fact and asks
 * again. The fixture's queries work on the same desktop and configuration that the tests edit, so
 * an edit counts from the next call. The cases sit on both sides of each limit, so a shifted
 * comparison shows up as a failure. The last test needs no desktop, since it calls a static
 * function on plain values.
 */
#include "window_queries.h"

#include <gtest/gtest.h>

#include "picker_test_support.h"

namespace picker::testing {
namespace {

using platform::desktop::Screen;

// A desktop with the renderer in front and nothing of the picker running.
class WindowQueriesTest : public ::testing::Test {
 protected:
  // The queries are built before this body runs and keep a reference to the configuration, so the
  // paths set here and later in a test still reach them.
  WindowQueriesTest() : desktop(), services(desktop.services()), queries(services, config) {
    config.ownerPath = kRendererPath;
    desktop.addProcess(kRenderer, kRendererPath);
    desktop.addProcess(kOther, kOtherPath);
    desktop.addProcess(kQaTool, kQaPath);
    desktop.bringToFront(kRenderer);
    desktop.setFocusedElement(kRenderer, FocusedElement{0, true, "AXGroup", std::nullopt});
  }

  // Asks as if no capture were requested or running. The view holds only a pointer to the target,
  // so the empty optional must outlive the call.
  std::optional<WindowRecord> renderWindow() {
    std::optional<WindowRecord> none;
    return queries.renderWindow(CaptureView{false, false, &none, Rect{}});
  }

  // The declaration order is the construction order: the services come from the desktop, and the
  // queries refer to the services and the configuration.
  SimDesktop desktop;
  platform::desktop::Desktop services;
  PickerConfig config;
  WindowQueries queries;
};

TEST_F(WindowQueriesTest, RenderCandidatesKeepOnlyLargeVisibleWindowsOnLayerZeroOrThree) {
  struct Case {
    const char* name;
    WindowRecord window;
    bool qualifies;
  };
  // The size limits are inclusive, while the alpha limit is not: 0.05 is already too faint and
  // 0.06 passes.
  const Case cases[] = {
      {"exactly 320 x 240", windowOf(kRenderer, Rect{0, 0, 320, 240}), true},
      {"319 wide", windowOf(kRenderer, Rect{0, 0, 319, 240}), false},
      {"239 high", windowOf(kRenderer, Rect{0, 0, 320, 239}), false},
      {"layer 1", windowOf(kRenderer, Rect{0, 0, 800, 600}, 1), false},
      {"layer 3", windowOf(kRenderer, Rect{0, 0, 800, 600}, 3), true},
      {"alpha 0.05", windowOf(kRenderer, Rect{0, 0, 800, 600}, 0, 0.05), false},
      {"alpha 0.06", windowOf(kRenderer, Rect{0, 0, 800, 600}, 0, 0.06), true},
      {"another process", windowOf(kOther, Rect{0, 0, 800, 600}), false},
      {"no bounds", [] {
         WindowRecord w = windowOf(kRenderer, Rect{});
         w.bounds.reset();
         return w;
       }(), false},
      {"no alpha", [] {
         WindowRecord w = windowOf(kRenderer, Rect{0, 0, 800, 600});
         w.alpha.reset();
         return w;
       }(), false},
  };
  // Each window is the only one in its list, so the size of the result is the verdict on it.
  for (const Case& c : cases) {
    EXPECT_EQ(WindowQueries::renderCandidates({c.window}, kRenderer).size(), c.qualifies ? 1u : 0u) << c.name;
  }
}

TEST_F(WindowQueriesTest, RenderWindowNeedsExactlyOneCandidateOfTheExactRenderer) {
  std::int64_t view = desktop.addWindow(windowOf(kRenderer, Rect{0, 0, 1000, 700}));
  ASSERT_TRUE(renderWindow());
  EXPECT_EQ(renderWindow()->number, view);
  // This second window is large enough to qualify by itself. Two candidates give no answer rather
  // than a guess, and removing the panel leaves the later checks with one.
  std::int64_t panel = desktop.addWindow(windowOf(kRenderer, Rect{1000, 0, 400, 700}));
  EXPECT_FALSE(renderWindow());
  desktop.removeWindow(panel);
  config.ownerPath = "/applications/D5 Render.app/Contents/MacOS/D5 Render";
  EXPECT_FALSE(renderWindow());
  config.ownerPath = kRendererPath;
  // The path is right again and the window still stands, so the process in front is the only
  // reason for a refusal.
  desktop.bringToFront(kOther);
  EXPECT_FALSE(renderWindow());
}

TEST_F(WindowQueriesTest, UnreadablePathNeverMatchesAnEmptyOwnerPath) {
  config.ownerPath = "";
  // The hidden path reads as "", equal to the configured one as a string, yet it must not match.
  desktop.hidePath(kRenderer);
  desktop.addWindow(windowOf(kRenderer, Rect{0, 0, 1000, 700}));
  EXPECT_FALSE(renderWindow());
  EXPECT_EQ(queries.procPath(kRenderer), "");
  EXPECT_EQ(queries.procPath(99999), "");
}

TEST_F(WindowQueriesTest, ObstructionByWhatLiesInFrontOfTheTarget) {
  std::optional<WindowRecord> target = desktop.window(desktop.addWindow(windowOf(kRenderer, Rect{0, 0, 1000, 700})));
  // Added after the target, the cover lies in front of it. It spans 100 to 300 on both axes, and
  // only its alpha changes between the first two checks.
  std::int64_t cover = desktop.addWindow(windowOf(kOther, Rect{100, 100, 200, 200}, 0, 0.05));
  EXPECT_TRUE(queries.unobstructed(Point{150, 150}, target));
  desktop.window(cover).alpha = 0.06;
  EXPECT_FALSE(queries.unobstructed(Point{150, 150}, target));
  EXPECT_FALSE(queries.unobstructed(Point{100, 100}, target));  // left and top edges are inside
  EXPECT_TRUE(queries.unobstructed(Point{300, 150}, target));   // the right edge is outside
  EXPECT_TRUE(queries.unobstructed(Point{150, 300}, target));   // so is the bottom edge
  // The walk stops at the target, wherever the point is; without the target in the list nothing
  // was met and the point counts as covered.
  EXPECT_TRUE(queries.unobstructed(Point{1200, 800}, target));
  desktop.removeWindow(*target->number);
  EXPECT_FALSE(queries.unobstructed(Point{1200, 800}, target));
  EXPECT_FALSE(queries.unobstructed(Point{150, 150}, std::nullopt));
}

TEST_F(WindowQueriesTest, TheTestToolsCursorWindowIsSkippedOnlyWhenItIsExactlyThat) {
  config.qaCursorPid = kQaTool;
  config.qaCursorPath = kQaPath;
  std::optional<WindowRecord> target = desktop.window(desktop.addWindow(windowOf(kRenderer, Rect{0, 0, 1000, 700})));
  struct Case {
    const char* name;
    double width;
    const char* windowName;
    pid_t owner;
    bool skipped;
  };
  const Case cases[] = {
      {"128 square", 128, "Software Cursor", kQaTool, true},
      {"129 wide", 129, "Software Cursor", kQaTool, false},
      {"another name", 64, "Cursor", kQaTool, false},
      {"another process", 64, "Software Cursor", kOther, false},
  };
  for (const Case& c : cases) {
    // The box starts at 140, so even the 64-wide one reaches 204 and contains the point at 150. A
    // window that is not skipped therefore always obstructs.
    WindowRecord cursor = windowOf(c.owner, Rect{140, 140, c.width, 128}, 25);
    cursor.name = c.windowName;
    std::int64_t number = desktop.addWindow(cursor);
    EXPECT_EQ(queries.unobstructed(Point{150, 150}, target), c.skipped) << c.name;
    // A window left behind would obstruct the point in the following cases as well.
    desktop.removeWindow(number);
  }
  // The process id, name and size still fit; the differing path alone makes the window count as a
  // cover.
  config.qaCursorPath = "/usr/local/bin/other-tool";
  WindowRecord cursor = windowOf(kQaTool, Rect{140, 140, 64, 64}, 25);
  cursor.name = "Software Cursor";
  desktop.addWindow(cursor);
  EXPECT_FALSE(queries.unobstructed(Point{150, 150}, target));
}

TEST_F(WindowQueriesTest, TheDockBackdropCoversNothingUnlessTheDockIsInFront) {
  constexpr pid_t kDock = 90;
  desktop.addProcess(kDock, kDockPath);
  std::optional<WindowRecord> target = desktop.window(desktop.addWindow(windowOf(kRenderer, Rect{0, 0, 1000, 700})));
  std::int64_t backdrop = desktop.addWindow(windowOf(kDock, Rect{0, 0, 1440, 900}, 20));
  EXPECT_TRUE(queries.unobstructed(Point{150, 150}, target));
  desktop.bringToFront(kDock);
  EXPECT_FALSE(queries.unobstructed(Point{150, 150}, target));
  desktop.bringToFront(kRenderer);
  // One point short of the 900-point screen height, the window is no longer the full-screen
  // backdrop and covers like any other.
  desktop.window(backdrop).bounds = Rect{0, 0, 1440, 899};
  EXPECT_FALSE(queries.unobstructed(Point{150, 150}, target));
}

TEST_F(WindowQueriesTest, ViewportFocusByRoleAndSubrole) {
  struct Case {
    FocusedElement focus;
    bool focused;
  };
  // A non-zero error in the first field refuses even a role that otherwise passes, and a scroll
  // area depends on its subrole.
  const Case cases[] = {
      {{0, true, "AXWindow", std::nullopt}, true},
      {{0, true, "AXGroup", std::nullopt}, true},
      {{0, true, "AXLayoutArea", std::nullopt}, true},
      {{0, true, "AXImage", std::nullopt}, true},
      {{0, true, "AXScrollArea", "AXUnknown"}, true},
      {{0, true, "AXScrollArea", "AXContentEditable"}, false},
      {{0, true, "AXTextArea", std::nullopt}, false},
      {{0, true, std::nullopt, std::nullopt}, false},
      {{0, false, std::nullopt, std::nullopt}, false},
      {{-25204, true, "AXGroup", std::nullopt}, false},
  };
  for (const Case& c : cases) {
    desktop.setFocusedElement(kRenderer, c.focus);
    EXPECT_EQ(queries.viewportFocused(kRenderer), c.focused) << c.focus.role.value_or("-");
  }
  // The last case left a failing focus, so a good one is restored to make the missing trust the
  // only cause of the refusal.
  desktop.setFocusedElement(kRenderer, FocusedElement{0, true, "AXGroup", std::nullopt});
  desktop.setTrusted(false);
  EXPECT_FALSE(queries.viewportFocused(kRenderer));
}

TEST_F(WindowQueriesTest, MainTopComesFromTheScreenOfTheMainDisplay) {
  EXPECT_EQ(queries.mainTop(), 900);
  // Display 3 is the second screen listed, so the top is 100 + 900 = 1000, not the 1080 of the
  // first.
  desktop.setScreens({Screen{Rect{-1920, 0, 1920, 1080}, 7}, Screen{Rect{0, 100, 1440, 900}, 3}}, 3, Rect{0, 0, 1440, 900});
  EXPECT_EQ(queries.mainTop(), 1000);
  // No screen belongs to display 3 now, and the answer is 0 rather than the top of some other
  // screen.
  desktop.setScreens({Screen{Rect{0, 0, 1440, 900}, 7}}, 3, Rect{0, 0, 1440, 900});
  EXPECT_EQ(queries.mainTop(), 0);
}

TEST(ApprovedRenderRect, RefusesWhatDoesNotFitTheClientArea) {
  // The far edges are 10 + 90 = 100 and 20 + 80 = 100, an exact fit in a 100 by 100 area, so any
  // smaller area must refuse it.
  Json rect{{"x", 10}, {"y", 20}, {"width", 90}, {"height", 80}};
  EXPECT_EQ(WindowQueries::approvedRenderRect(&rect, 100, 100), (Rect{10, 20, 90, 80}));
  EXPECT_FALSE(WindowQueries::approvedRenderRect(&rect, 99.5, 100));
  EXPECT_FALSE(WindowQueries::approvedRenderRect(&rect, 100, 99));
  EXPECT_FALSE(WindowQueries::approvedRenderRect(&rect, 0, 100));
  // An infinite width would pass a plain fit comparison, so it has to be refused for not being
  // finite.
  EXPECT_FALSE(WindowQueries::approvedRenderRect(&rect, std::numeric_limits<double>::infinity(), 100));
  EXPECT_FALSE(WindowQueries::approvedRenderRect(&rect, std::nan(""), 100));
  EXPECT_FALSE(WindowQueries::approvedRenderRect(nullptr, 100, 100));
  for (const char* key : {"x", "y", "width", "height"}) {
    Json broken = rect;
    // Read as the number 1, true would still fit the area, so only a check of the type can refuse
    // it.
    broken[key] = true;
    EXPECT_FALSE(WindowQueries::approvedRenderRect(&broken, 100, 100)) << key;
    broken.erase(key);
    EXPECT_FALSE(WindowQueries::approvedRenderRect(&broken, 100, 100)) << key;
  }
}

}  // namespace
}  // namespace picker::testing
