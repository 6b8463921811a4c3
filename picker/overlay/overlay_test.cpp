// The overlay on its own, on the simulated desktop, with a listener that records the clicks and
// answers whether a point shows the capture's window.
#include "overlay.h"

#include <gtest/gtest.h>

#include "hint_texts.h"
#include "sim_desktop.h"

namespace picker {
namespace {

using platform::desktop::Colour;
using platform::desktop::MouseEvents;
using platform::desktop::Point;
using platform::desktop::Rect;
using platform::sim::DrawCommand;
using platform::sim::MouseButton;
using platform::sim::RecordingCanvas;
using platform::sim::SimDesktop;
using platform::sim::SimPanel;

class RecordingListener : public OverlayListener {
 public:
  void overlayMouseDown(Point inView) override { clicks.push_back(inView); }
  void overlayRightMouseDown() override { ++rightClicks; }
  bool showsTarget(Point topLeft) override {
    asked.push_back(topLeft);
    return shows;
  }

  bool shows = true;
  std::vector<Point> asked;
  std::vector<Point> clicks;
  int rightClicks = 0;
};

// The client area of a render window at (100, 80), 1200 × 760, below its 28-point title bar, in
// top-left coordinates; the main screen is 900 points high.
constexpr Rect kClient{100, 108, 1200, 732};
constexpr double kMainTop = 900;

class OverlayTest : public ::testing::Test {
 protected:
  OverlayTest() { overlay.loadCursors(); }

  SimPanel* panel() {
    for (SimPanel* p : desktop.panels()) {
      if (p->level() == 4) return p;
    }
    return nullptr;
  }
  // What a capture's begin does with the overlay.
  void show(OverlayState state) {
    overlay.setState(state);
    overlay.create();
    overlay.place(kClient, kClient.width, kClient.height, kMainTop);
    overlay.takeMouseEvents();
    overlay.redraw();
    overlay.makeKeyAndOrderFront();
    overlay.updateCursor();
  }

  SimDesktop desktop;
  RecordingListener listener;
  Overlay overlay{desktop, desktop, desktop, listener};
};

const OverlayState kPicking{true, CaptureMode::Pick, false, false};

TEST_F(OverlayTest, ANewPanelIsHiddenAndClickThroughUntilShown) {
  overlay.create();
  SimPanel* created = panel();
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(created->title(), "Vexo Tavisk · D5画面吸管");
  EXPECT_EQ(created->style(), platform::desktop::PanelStyle::Borderless);
  EXPECT_EQ(created->opacity(), platform::desktop::Opacity::NonOpaque);
  EXPECT_EQ(created->background(), (Colour{0, 0, 0, 0}));
  EXPECT_EQ(created->shadow(), platform::desktop::Shadow::None);
  EXPECT_EQ(created->hidesOnDeactivate(), platform::desktop::HideOnDeactivate::No);
  EXPECT_EQ(created->mouseMovedEvents(), platform::desktop::MouseMovedEvents::Accepted);
  EXPECT_EQ(created->mouseEvents(), MouseEvents::Ignored);
  EXPECT_FALSE(created->isVisible());
  // A second panel replaces the first.
  overlay.create();
  EXPECT_EQ(desktop.panels().size(), 1u);
}

TEST_F(OverlayTest, PlacedWithItsLeftAndBottomEdgesOnTheClientArea) {
  show(kPicking);
  // The client area's bottom edge is 840 from the top: 60 from the bottom.
  EXPECT_EQ(panel()->frame(), (Rect{100, 60, 1200, 732}));
  ASSERT_EQ(panel()->trackingAreas().size(), 1u);
  EXPECT_EQ(panel()->trackingAreas()[0], std::make_pair(Rect{0, 0, 1200, 732}, 0x287u));
  // A smaller approved size keeps the bottom-left corner.
  overlay.place(kClient, 1000, 600, kMainTop);
  EXPECT_EQ(panel()->frame(), (Rect{100, 60, 1000, 600}));
  EXPECT_EQ(panel()->trackingAreas()[0].first, (Rect{0, 0, 1000, 600}));
  EXPECT_EQ(overlay.frame(), panel()->frame());
}

TEST_F(OverlayTest, TheHintFollowsTheState) {
  struct Case {
    OverlayState state;
    const char* hint;  // nullptr: none drawn
  };
  const Case cases[] = {
      {OverlayState{false, CaptureMode::Pick, true, false}, nullptr},
      {OverlayState{true, CaptureMode::Pick, false, false}, kHintPreparing},
      {OverlayState{true, CaptureMode::Replace, false, true}, kHintEarlyClick},
      {OverlayState{true, CaptureMode::Pick, true, true}, kHintPick},
      {OverlayState{true, CaptureMode::Replace, true, false}, kHintReplace},
  };
  for (const Case& c : cases) {
    overlay.setState(c.state);
    RecordingCanvas canvas;
    overlay.draw(canvas, Rect{0, 0, 300, 200});
    ASSERT_FALSE(canvas.commands.empty());
    // The whole view is cleared first, whatever was there.
    EXPECT_EQ(canvas.commands[0].kind, DrawCommand::Kind::Fill);
    EXPECT_EQ(canvas.commands[0].rect, (Rect{0, 0, 300, 200}));
    EXPECT_EQ(canvas.commands[0].colour, (Colour{0, 0, 0, 0}));
    if (!c.hint) {
      EXPECT_EQ(canvas.commands.size(), 1u);
      continue;
    }
    ASSERT_EQ(canvas.commands.size(), 2u) << c.hint;
    const DrawCommand& text = canvas.commands[1];
    EXPECT_EQ(text.text, c.hint);
    EXPECT_EQ(text.origin, (Point{20, 16}));
    EXPECT_EQ(text.style.fontSize, kHintFontSize);
    EXPECT_EQ(text.style.foreground, (Colour{1, 1, 1, 1}));
    EXPECT_EQ(text.style.background, (Colour{0, 0, 0, 0.65}));
    EXPECT_FALSE(text.maxWidth.has_value());
  }
}

TEST_F(OverlayTest, CursorRectanglesOnlyWhileCapturingAndOnlyWithTheImages) {
  struct Case {
    const char* name;
    bool capturing;
    CaptureMode mode;
    const char* missing;  // a cursor image removed before loading
    const char* cursor;   // the rectangle's cursor; nullptr: none declared
  };
  const Case cases[] = {
      {"pick", true, CaptureMode::Pick, nullptr, "eyedropper"},
      {"replace", true, CaptureMode::Replace, nullptr, "paint_bucket_blue"},
      {"no capture", false, CaptureMode::Pick, nullptr, nullptr},
      {"pick without eyedropper", true, CaptureMode::Pick, "eyedropper", nullptr},
      {"replace without eyedropper", true, CaptureMode::Replace, "eyedropper", nullptr},
      {"replace without bucket", true, CaptureMode::Replace, "paint_bucket_blue", nullptr},
      {"pick without bucket", true, CaptureMode::Pick, "paint_bucket_blue", "eyedropper"},
  };
  for (const Case& c : cases) {
    SimDesktop sim;
    if (c.missing) sim.removeResource(c.missing);
    RecordingListener recording;
    Overlay own(sim, sim, sim, recording);
    own.loadCursors();
    own.setState(OverlayState{c.capturing, c.mode, true, false});
    std::vector<platform::desktop::CursorRect> rects = own.cursorRects(Rect{0, 0, 50, 40});
    if (!c.cursor) {
      EXPECT_TRUE(rects.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(rects.size(), 1u) << c.name;
    EXPECT_EQ(rects[0].rect, (Rect{0, 0, 50, 40})) << c.name;
    // The rectangle's cursor is the one the desktop shows once set.
    sim.set(rects[0].cursor);
    EXPECT_EQ(sim.currentCursor(), c.cursor) << c.name;
  }
}

TEST_F(OverlayTest, TheCursorIsThePickersOnlyOverTheShownTarget) {
  desktop.movePointer(Point{700, 500});
  show(kPicking);
  EXPECT_EQ(desktop.currentCursor(), "eyedropper");
  EXPECT_TRUE(overlay.ownsCursor());
  // The pointer's place in view coordinates, handed on in top-left global ones.
  ASSERT_FALSE(listener.asked.empty());
  EXPECT_EQ(listener.asked.back(), (Point{700, 500}));

  // Another window shows there: the arrow, once.
  listener.shows = false;
  desktop.movePointer(Point{710, 510});
  EXPECT_EQ(desktop.currentCursor(), "arrow");
  EXPECT_FALSE(overlay.ownsCursor());
  EXPECT_EQ(listener.asked.back(), (Point{710, 510}));

  // A cursor the picker does not own is left alone.
  desktop.set(*desktop.load("paint_bucket_blue", 24, Point{3, 21}));
  overlay.updateCursor();
  EXPECT_EQ(desktop.currentCursor(), "paint_bucket_blue");

  listener.shows = true;
  overlay.setState(OverlayState{true, CaptureMode::Replace, true, false});
  desktop.movePointer(Point{720, 520});
  EXPECT_TRUE(overlay.ownsCursor());
  EXPECT_EQ(desktop.currentCursor(), "paint_bucket_blue");

  // Off the overlay nothing is asked, and the arrow comes back.
  std::size_t asked = listener.asked.size();
  desktop.movePointer(Point{50, 50});
  EXPECT_EQ(listener.asked.size(), asked);
  EXPECT_EQ(desktop.currentCursor(), "arrow");
  EXPECT_FALSE(overlay.ownsCursor());
}

TEST_F(OverlayTest, NoCursorOfTheirsWithoutACaptureOrWhileClickThrough) {
  desktop.movePointer(Point{700, 500});
  show(OverlayState{false, CaptureMode::Pick, false, false});
  EXPECT_FALSE(overlay.ownsCursor());
  EXPECT_TRUE(listener.asked.empty());
  overlay.setState(kPicking);
  overlay.updateCursor();
  EXPECT_TRUE(overlay.ownsCursor());
  overlay.hide();
  EXPECT_FALSE(overlay.ownsCursor());
  EXPECT_EQ(desktop.currentCursor(), "arrow");
  overlay.updateCursor();
  EXPECT_FALSE(overlay.ownsCursor());
}

TEST_F(OverlayTest, ClicksGoToTheListenerInViewCoordinates) {
  show(kPicking);
  // 40 points right of the client area's left edge, 30 below its top: 702 from the overlay's bottom.
  desktop.click(Point{140, 138});
  ASSERT_EQ(listener.clicks.size(), 1u);
  EXPECT_EQ(listener.clicks[0], (Point{40, 702}));
  desktop.click(Point{140, 138}, MouseButton::Right);
  EXPECT_EQ(listener.rightClicks, 1);
  EXPECT_TRUE(desktop.deliveredClicks().empty());
  // Hidden, it lets every click through.
  overlay.hide();
  desktop.click(Point{140, 138});
  EXPECT_EQ(listener.clicks.size(), 1u);
}

TEST_F(OverlayTest, HiddenAndClosedItReportsWhatItLastShowed) {
  desktop.movePointer(Point{700, 500});
  show(kPicking);
  ASSERT_TRUE(overlay.ownsCursor());
  overlay.hide();
  SimPanel* hidden = panel();
  ASSERT_NE(hidden, nullptr);
  EXPECT_FALSE(hidden->isVisible());
  EXPECT_EQ(hidden->alpha(), 0);
  EXPECT_EQ(hidden->mouseEvents(), MouseEvents::Ignored);
  EXPECT_TRUE(hidden->cursorRects().empty());
  EXPECT_EQ(desktop.currentCursor(), "arrow");
  OverlayClosing closing = overlay.close();
  EXPECT_FALSE(closing.visible);
  EXPECT_TRUE(closing.clickThrough);
  EXPECT_EQ(closing.alpha, 0);
  EXPECT_EQ(panel(), nullptr);
  EXPECT_EQ(overlay.frame(), Rect{});
  // Without a panel every step is a no-op.
  overlay.hide();
  overlay.ensureHidden();
  overlay.updateCursor();
  closing = overlay.close();
  EXPECT_FALSE(closing.visible);
  EXPECT_TRUE(closing.clickThrough);
}

TEST_F(OverlayTest, EnsureHiddenHidesAShownPanelAndGivesTheCursorBack) {
  desktop.movePointer(Point{700, 500});
  show(kPicking);
  ASSERT_TRUE(panel()->isVisible());
  overlay.ensureHidden();
  EXPECT_FALSE(panel()->isVisible());
  EXPECT_EQ(panel()->mouseEvents(), MouseEvents::Ignored);
  EXPECT_EQ(desktop.currentCursor(), "arrow");
  EXPECT_FALSE(overlay.ownsCursor());
}

}  // namespace
}  // namespace picker
