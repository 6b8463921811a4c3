/*
 * Exercises the simulated desktop on its own, with no application code: each test builds a fresh
 * desktop, feeds it processes, windows, panels or monitors, then makes one input call at a time
 * and checks what was recorded. Handlers run inside those calls, so the expectations can follow
 * directly without waiting. Points passed to the desktop count down from the top left, while panel
 * frames count up from the bottom left, on a main screen 900 high.
 */
#include "sim_desktop.h"

#include <gtest/gtest.h>

namespace platform::sim {
namespace {

using desktop::KeyDisposition;
using desktop::KeyEvent;
using desktop::Point;
using desktop::Rect;
using desktop::WindowListScope;
using desktop::WindowRecord;

// The number is left at its default so that addWindow assigns one; tests keep the returned value
// to recognise the window later.
WindowRecord windowOf(pid_t pid, Rect bounds, int layer = 0) {
  WindowRecord w;
  w.ownerPid = pid;
  w.layer = layer;
  w.bounds = bounds;
  w.alpha = 1;
  w.onScreen = true;
  return w;
}

// A view that counts what the desktop sent it.
class CountingView : public desktop::PanelView {
 public:
  void draw(desktop::Canvas& canvas, Rect bounds) override {
    ++draws;
    canvas.fill(bounds, desktop::Colour{});
  }
  std::vector<desktop::CursorRect> cursorRects(Rect bounds) override {
    // Handle 0 stands for the arrow and loaded cursors start at 1, so a view without a cursor
    // claims no rectangle.
    if (!cursor) return {};
    return {desktop::CursorRect{bounds, cursor}};
  }
  void mouseDown(Point p) override { downs.push_back(p); }
  void mouseEntered() override { ++entered; }
  void mouseExited() override { ++exited; }

  int draws = 0;
  int entered = 0;
  int exited = 0;
  desktop::CursorHandle cursor = 0;
  std::vector<Point> downs;
};

TEST(SimDesktop, PanelsStandAtTheirLevelInTheWindowOrder) {
  SimDesktop d(10);
  d.addProcess(20, "/a");
  std::int64_t normal = d.addWindow(windowOf(20, Rect{0, 0, 100, 100}));
  std::int64_t high = d.addWindow(windowOf(20, Rect{0, 0, 100, 100}, 8));
  CountingView view;
  // Declared after the desktop and the view, the panel is destroyed before both, which it needs
  // because it refers to them until its destructor has run.
  auto panel = d.create(desktop::PanelStyle::Borderless, Rect{0, 800, 50, 50}, view);
  panel->setLevel(4);
  // A created panel is not listed until it is ordered in, so only the two windows count here.
  EXPECT_EQ(d.windows(WindowListScope::OnScreenWithoutDesktop).size(), 2u);
  panel->orderFrontRegardless();
  auto list = d.windows(WindowListScope::OnScreenWithoutDesktop);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].number, high);
  EXPECT_EQ(list[1].ownerPid, 10);
  // The panel's top edge is at 800 + 50 = 850 from the bottom, which is 900 - 850 = 50 from the
  // top.
  EXPECT_EQ(list[1].bounds, (Rect{0, 50, 50, 50}));  // bottom-left 800 on a 900-high screen
  EXPECT_EQ(list[2].number, normal);
  panel->close();
  EXPECT_EQ(d.windows(WindowListScope::All).size(), 2u);
}

TEST(SimDesktop, TimersFireInOrderOnlyWhenTheClockMoves) {
  SimDesktop d;
  std::vector<int> fired;
  d.addRepeatingTimer(0.04, [&] { fired.push_back(1); });
  d.addRepeatingTimer(0.1, [&] { fired.push_back(2); });
  EXPECT_TRUE(fired.empty());
  d.advance(0.2);
  // The first timer falls due at 0.04, 0.08, 0.12, 0.16 and 0.2, the second at 0.1 and 0.2; at the
  // shared 0.2 the one added first fires first.
  EXPECT_EQ(fired, (std::vector<int>{1, 1, 2, 1, 1, 1, 2}));
  d.terminate(0);
  // A whole second would bring many more firings, but after terminate the count stays at 7.
  d.advance(1);
  EXPECT_EQ(fired.size(), 7u);
}

TEST(SimDesktop, KeysGoToLocalMonitorsOnlyWhenTheApplicationIsInFront) {
  SimDesktop d(10);
  d.addProcess(20, "/renderer");
  int local = 0;
  int global = 0;
  d.addLocalKeyDownMonitor([&](const KeyEvent&) {
    ++local;
    // Swallowing keeps the key from being delivered, which the unchanged deliveredKeys count at
    // the end relies on.
    return KeyDisposition::Swallow;
  });
  d.addGlobalKeyDownMonitor([&](const KeyEvent&) { ++global; });
  d.bringToFront(20);
  d.pressKey("a");
  EXPECT_EQ(global, 1);
  EXPECT_EQ(local, 0);
  ASSERT_EQ(d.deliveredKeys().size(), 1u);
  EXPECT_EQ(d.deliveredKeys()[0].pid, 20);
  d.activateSelf();
  d.pressKey("b");
  EXPECT_EQ(local, 1);
  EXPECT_EQ(global, 1);
  EXPECT_EQ(d.deliveredKeys().size(), 1u);  // swallowed
}

TEST(SimDesktop, ClicksAreHitTestedAndActivationIsAnnouncedAfterwards) {
  SimDesktop d(10);
  d.addProcess(20, "/renderer");
  d.addProcess(30, "/other");
  std::int64_t back = d.addWindow(windowOf(20, Rect{0, 0, 500, 500}));
  CountingView view;
  auto panel = d.create(desktop::PanelStyle::Borderless, Rect{0, 800, 100, 100}, view);
  panel->setLevel(4);
  panel->setMouseEvents(desktop::MouseEvents::Ignored);
  panel->orderFrontRegardless();
  std::vector<pid_t> announced;
  d.observeApplicationActivated([&](pid_t pid) { announced.push_back(pid); });
  // The point is 890 from the bottom, inside the panel's 800 to 900, so only the ignored mouse
  // events let the click reach the window.
  d.click(Point{10, 10});  // through the click-through panel onto the window behind
  ASSERT_EQ(d.deliveredClicks().size(), 1u);
  EXPECT_EQ(d.deliveredClicks()[0].window, back);
  EXPECT_EQ(announced, std::vector<pid_t>{20});
  panel->setMouseEvents(desktop::MouseEvents::Taken);
  d.click(Point{10, 30});
  ASSERT_EQ(view.downs.size(), 1u);
  // 30 from the top is 870 from the bottom, and 870 - 800 gives 70 above the panel's lower edge.
  EXPECT_EQ(view.downs[0], (Point{10, 70}));  // view coordinates: lower-left origin
  int rightClicks = 0;
  d.addGlobalRightMouseDownMonitor([&] { ++rightClicks; });
  d.click(Point{300, 300}, MouseButton::Right);
  // Outside both the 500 by 500 window and the panel, yet the global monitor still hears it.
  d.click(Point{1000, 800}, MouseButton::Right);  // the bare desktop
  EXPECT_EQ(rightClicks, 2);
}

TEST(SimDesktop, CursorRectanglesSetTheCursorAndLeavingOrDiscardingGivesTheArrowBack) {
  SimDesktop d(10);
  CountingView view;
  view.cursor = *d.load("eyedropper", 24, Point{3, 21});
  auto panel = d.create(desktop::PanelStyle::Borderless, Rect{100, 100, 200, 200}, view);
  panel->addTrackingArea(Rect{0, 0, 200, 200}, 0x287);
  panel->makeKeyAndOrderFront();
  d.movePointer(Point{150, 700});  // inside: bottom-left y 200
  EXPECT_EQ(d.currentCursor(), "eyedropper");
  EXPECT_EQ(view.entered, 1);
  d.movePointer(Point{50, 50});
  EXPECT_EQ(d.currentCursor(), "arrow");
  EXPECT_EQ(view.exited, 1);
  d.movePointer(Point{150, 700});
  // The pointer has not moved and is still over the panel, so the arrow comes back through the
  // discard alone.
  panel->discardCursorRects();
  EXPECT_EQ(d.currentCursor(), "arrow");
  d.removeResource("paint_bucket_blue");
  EXPECT_FALSE(d.load("paint_bucket_blue", 24, Point{3, 21}));
}

TEST(SimDesktop, ProcessesThatExitTakeTheirWindowsWithThem) {
  SimDesktop d;
  d.addProcess(20, "/renderer");
  d.addWindow(windowOf(20, Rect{0, 0, 10, 10}));
  d.bringToFront(20);
  EXPECT_TRUE(d.canSignal(20));
  d.removeProcess(20);
  EXPECT_FALSE(d.canSignal(20));
  EXPECT_FALSE(d.executablePath(20));
  EXPECT_TRUE(d.windows(WindowListScope::All).empty());
  // The exited process was in front, and no other takes its place.
  EXPECT_FALSE(d.frontmostPid());
}

}  // namespace
}  // namespace platform::sim
