#include "hint_texts.h"
#include "overlay_view.h"
#include "picker.h"

namespace picker {

using platform::desktop::Canvas;
using platform::desktop::Colour;
using platform::desktop::CursorRect;
using platform::desktop::MouseEvents;
using platform::desktop::TextStyle;

namespace {

constexpr int kOverlayLevel = 4;
constexpr const char* kOverlayTitle = "Vexo Tavisk · D5画面吸管";
constexpr Colour kClear{0, 0, 0, 0};
constexpr Point kHintOrigin{20, 16};
constexpr TextStyle kHintStyle{kHintFontSize, Colour{1, 1, 1, 1}, Colour{0, 0, 0, 0.65}};
// Entered and exited, moved, cursor updates, always active, in the visible rectangle.
constexpr std::uint32_t kTrackingOptions = 0x287;

}  // namespace

void Picker::createPanel() {
  // The old panel goes before its view, which it draws with.
  panel_.reset();
  view_ = std::make_unique<PickerView>(*this);
  panel_ = desktop_.panels.create(platform::desktop::PanelStyle::Borderless, Rect{}, *view_);
  panel_->setOpacity(platform::desktop::Opacity::NonOpaque);
  panel_->setBackground(kClear);
  panel_->setShadow(platform::desktop::Shadow::None);
  panel_->setHidesOnDeactivate(platform::desktop::HideOnDeactivate::No);
  panel_->setLevel(kOverlayLevel);
  panel_->setMouseMovedEvents(platform::desktop::MouseMovedEvents::Accepted);
  panel_->setTitle(kOverlayTitle);
  panel_->setMouseEvents(MouseEvents::Ignored);
}

void Picker::resizePanel(double width, double height) {
  clientHeight_ = height;
  if (!panel_) return;
  // The overlay's left and bottom edges lie on the client area's.
  double bottom = queries_.mainTop() - (targetClient_.y + targetClient_.height);
  panel_->setFrame(Rect{targetClient_.x, bottom, width, height});
}

void Picker::hideOverlay() {
  if (panel_) panel_->discardCursorRects();
  if (ownsCursor_) {
    ownsCursor_ = false;
    desktop_.cursors.setArrow();
  }
  if (!panel_) return;
  panel_->setMouseEvents(MouseEvents::Ignored);
  panel_->setAlpha(0);
  panel_->orderOut();
}

void Picker::updatePickerCursor() {
  bool applies = false;
  if (requested_ && capture_ && panel_ && panel_->isVisible() && panel_->mouseEvents() == MouseEvents::Taken) {
    Point pointer = desktop_.pointer.location();
    Rect frame = panel_->frame();
    Point inView{pointer.x - frame.x, pointer.y - frame.y};
    if (Rect{0, 0, frame.width, frame.height}.contains(inView)) {
      applies = unobstructed(Point{targetClient_.x + inView.x, (targetClient_.y + targetClient_.height) - inView.y});
    }
  }
  if (applies) {
    ownsCursor_ = true;
    const auto& cursor = operationMode_ == "replace" ? replaceCursor_ : pickerCursor_;
    if (cursor) desktop_.cursors.set(*cursor);
    return;
  }
  if (!ownsCursor_) return;
  ownsCursor_ = false;
  desktop_.cursors.setArrow();
}

void Picker::overlayMouseExited() {
  if (!ownsCursor_) return;
  ownsCursor_ = false;
  desktop_.cursors.setArrow();
}

std::optional<std::string_view> Picker::hintText() const {
  if (!requested_ || !capture_) return std::nullopt;
  if (ready_) return operationMode_ == "replace" ? kHintReplace : kHintPick;
  return earlyClick_ ? kHintEarlyClick : kHintPreparing;
}

void Picker::drawOverlay(Canvas& canvas, Rect bounds) {
  canvas.fill(bounds, kClear);
  std::optional<std::string_view> hint = hintText();
  if (hint) canvas.drawText(*hint, kHintOrigin, kHintStyle, std::nullopt);
}

std::vector<CursorRect> Picker::overlayCursorRects(Rect bounds) {
  if (!requested_ || !capture_ || !pickerCursor_) return {};
  // Without the paint bucket's image no rectangle is declared in replace mode either.
  const auto& cursor = operationMode_ == "replace" ? replaceCursor_ : pickerCursor_;
  if (!cursor) return {};
  return {CursorRect{bounds, *cursor}};
}

void Picker::updateOverlayTrackingAreas() {
  if (!panel_) return;
  Rect frame = panel_->frame();
  panel_->removeTrackingAreas();
  panel_->addTrackingArea(Rect{0, 0, frame.width, frame.height}, kTrackingOptions);
}

void PickerView::draw(Canvas& canvas, Rect bounds) { picker_.drawOverlay(canvas, bounds); }
std::vector<CursorRect> PickerView::cursorRects(Rect bounds) { return picker_.overlayCursorRects(bounds); }
void PickerView::updateTrackingAreas() { picker_.updateOverlayTrackingAreas(); }
void PickerView::mouseDown(Point point) { picker_.overlayMouseDown(point); }
void PickerView::rightMouseDown(Point) { picker_.overlayRightMouseDown(); }
void PickerView::mouseEntered() { picker_.updatePickerCursor(); }
void PickerView::mouseMoved() { picker_.updatePickerCursor(); }
void PickerView::mouseExited() { picker_.overlayMouseExited(); }
void PickerView::cursorUpdate() { picker_.updatePickerCursor(); }

}  // namespace picker
