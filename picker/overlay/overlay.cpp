/*
 * Runs the transparent capture panel and decides which hint and cursor it shows. The stored state
 * drives both: draw turns it into a hint, while updateCursor and cursorRects turn it into a
 * cursor. A capture stores the state, then creates, places and shows the panel and lets it take
 * mouse events; updateCursor comes last, because it sets a picker cursor only on a visible panel
 * that takes them. Panel geometry is bottom-left global, whereas the client area and the
 * listener's points are top-left global.
 */
#include "overlay.h"

#include <string_view>

#include "hint_texts.h"
#include "overlay_view.h"

namespace picker {

using platform::desktop::Canvas;
using platform::desktop::Colour;
using platform::desktop::CursorRect;
using platform::desktop::MouseEvents;
using platform::desktop::Point;
using platform::desktop::Rect;
using platform::desktop::TextStyle;

namespace {

constexpr int kOverlayLevel = 4;
constexpr const char* kOverlayTitle = "Vexo Tavisk · D5画面吸管";
constexpr Colour kClear{0, 0, 0, 0};
constexpr Point kHintOrigin{20, 16};
constexpr TextStyle kHintStyle{kHintFontSize, Colour{1, 1, 1, 1}, Colour{0, 0, 0, 0.65}};
// Entered and exited, moved, cursor updates, always active, in the visible rectangle.
constexpr std::uint32_t kTrackingOptions = 0x287;

// The hint for the state, or nothing when none is drawn.
std::optional<std::string_view> hintText(const OverlayState& state) {
  if (!state.capturing) return std::nullopt;
  // Readiness outranks an early click: once ready, the mode's hint shows even if earlyClick is
  // still set.
  if (state.ready) return state.mode == CaptureMode::Replace ? kHintReplace : kHintPick;
  return state.earlyClick ? kHintEarlyClick : kHintPreparing;
}

}  // namespace

Overlay::Overlay(platform::desktop::Panels& panels, platform::desktop::Cursors& cursors,
                 platform::desktop::Pointer& pointer, OverlayListener& listener)
    : panels_(panels), cursors_(cursors), pointer_(pointer), listener_(listener) {}

Overlay::~Overlay() = default;

void Overlay::loadCursors() {
  constexpr double kCursorSize = 24;
  constexpr Point kHotSpot{3, 21};
  pickerCursor_ = cursors_.load("eyedropper", kCursorSize, kHotSpot);
  replaceCursor_ = cursors_.load("paint_bucket_blue", kCursorSize, kHotSpot);
}

// Only stores the state; the hint on screen and the cursor follow through redraw and updateCursor.
void Overlay::setState(const OverlayState& state) { state_ = state; }

void Overlay::create() {
  // The old panel goes before its view, which it draws with.
  panel_.reset();
  view_ = std::make_unique<OverlayView>(*this);
  panel_ = panels_.create(platform::desktop::PanelStyle::Borderless, Rect{}, *view_);
  panel_->setOpacity(platform::desktop::Opacity::NonOpaque);
  panel_->setBackground(kClear);
  panel_->setShadow(platform::desktop::Shadow::None);
  panel_->setHidesOnDeactivate(platform::desktop::HideOnDeactivate::No);
  panel_->setLevel(kOverlayLevel);
  panel_->setMouseMovedEvents(platform::desktop::MouseMovedEvents::Accepted);
  panel_->setTitle(kOverlayTitle);
  panel_->setMouseEvents(MouseEvents::Ignored);
}

void Overlay::place(Rect client, double width, double height, double mainTop) {
  client_ = client;
  if (!panel_) return;
  // Flips the client's bottom edge: with mainTop 900, y 108 and height 732 it lies at 900 - 840 =
  // 60.
  double bottom = mainTop - (client.y + client.height);
  panel_->setFrame(Rect{client.x, bottom, width, height});
}

void Overlay::takeMouseEvents() {
  if (panel_) panel_->setMouseEvents(MouseEvents::Taken);
}

void Overlay::redraw() {
  if (panel_) panel_->setNeedsDisplay();
}

void Overlay::makeKeyAndOrderFront() {
  if (panel_) panel_->makeKeyAndOrderFront();
}

const std::optional<platform::desktop::CursorHandle>& Overlay::modeCursor() const {
  return state_.mode == CaptureMode::Replace ? replaceCursor_ : pickerCursor_;
}

void Overlay::updateCursor() {
  bool applies = false;
  if (state_.capturing && panel_ && panel_->isVisible() && panel_->mouseEvents() == MouseEvents::Taken) {
    Point pointer = pointer_.location();
    Rect frame = panel_->frame();
    Point inView{pointer.x - frame.x, pointer.y - frame.y};
    if (Rect{0, 0, frame.width, frame.height}.contains(inView)) {
      // Undoes the flip made in place: for client {100, 108, 1200, 732}, view point (600, 340)
      // becomes (700, 500).
      applies = listener_.showsTarget(Point{client_.x + inView.x, (client_.y + client_.height) - inView.y});
    }
  }
  if (applies) {
    ownsCursor_ = true;
    if (modeCursor()) cursors_.set(*modeCursor());
    return;
  }
  mouseExited();
}

void Overlay::mouseExited() {
  // The flag makes the arrow come back once per takeover and leaves a cursor set by others
  // untouched.
  if (!ownsCursor_) return;
  ownsCursor_ = false;
  cursors_.setArrow();
}

void Overlay::hide() {
  if (panel_) panel_->discardCursorRects();
  // Runs before the panel check, so an owed arrow is given back even when no panel is left.
  mouseExited();
  if (!panel_) return;
  panel_->setMouseEvents(MouseEvents::Ignored);
  panel_->setAlpha(0);
  panel_->orderOut();
}

void Overlay::ensureHidden() {
  if (!panel_ || panel_->isVisible() || panel_->mouseEvents() == MouseEvents::Taken) hide();
}

OverlayClosing Overlay::close() {
  OverlayClosing closing;
  if (!panel_) return closing;
  // The report is read after closing but before the reset, while the panel still exists; without a
  // panel the defaults stand. The cursor is not given back here, which is left to hide.
  panel_->close();
  closing.visible = panel_->isVisible();
  closing.clickThrough = panel_->mouseEvents() == MouseEvents::Ignored;
  closing.alpha = panel_->alpha();
  panel_.reset();
  return closing;
}

Rect Overlay::frame() { return panel_ ? panel_->frame() : Rect{}; }

void Overlay::draw(Canvas& canvas, Rect bounds) {
  canvas.fill(bounds, kClear);
  std::optional<std::string_view> hint = hintText(state_);
  if (hint) canvas.drawText(*hint, kHintOrigin, kHintStyle, std::nullopt);
}

std::vector<CursorRect> Overlay::cursorRects(Rect bounds) {
  // The eyedropper is required in replace mode too, although updateCursor needs only the current
  // mode's image.
  if (!state_.capturing || !pickerCursor_) return {};
  // Without the paint bucket's image no rectangle is declared in replace mode either.
  if (!modeCursor()) return {};
  return {CursorRect{bounds, *modeCursor()}};
}

void Overlay::updateTrackingAreas() {
  if (!panel_) return;
  Rect frame = panel_->frame();
  // Old areas go first, so repeated calls after a resize leave a single area matching the current
  // frame.
  panel_->removeTrackingAreas();
  panel_->addTrackingArea(Rect{0, 0, frame.width, frame.height}, kTrackingOptions);
}

}  // namespace picker
