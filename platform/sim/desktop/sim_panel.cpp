/*
 * Keeps a panel's state in memory and turns the view's drawing into a list of commands that tests
 * can read. Ordering in and out, key status and destruction are reported to the owning desktop,
 * which must outlive the panel. Redraws are only marked as pending until displayIfNeeded runs the
 * view against a fresh canvas.
 */
#include "sim_panel.h"

#include "sim_desktop.h"

namespace platform::sim {

using desktop::Colour;
using desktop::Point;
using desktop::Rect;

void RecordingCanvas::fill(Rect rect, Colour colour) {
  DrawCommand command;
  command.kind = DrawCommand::Kind::Fill;
  command.rect = rect;
  command.colour = colour;
  commands.push_back(command);
}

void RecordingCanvas::drawText(std::string_view text, Point origin, const desktop::TextStyle& style,
                               std::optional<double> maxWidth) {
  DrawCommand command;
  command.kind = DrawCommand::Kind::Text;
  // Copied because the recorded command can outlive the text the view refers to.
  command.text = std::string(text);
  command.origin = origin;
  command.style = style;
  command.maxWidth = maxWidth;
  commands.push_back(command);
}

SimPanel::SimPanel(SimDesktop& desktop, desktop::PanelStyle style, Rect frame, desktop::PanelView& view,
                   std::int64_t number)
    : desktop_(desktop), style_(style), frame_(frame), view_(view), number_(number) {}

// The desktop keeps plain pointers to its panels, so it has to hear of the destruction.
SimPanel::~SimPanel() { desktop_.panelDestroyed(this); }

void SimPanel::setFrame(Rect frame) {
  frame_ = frame;
  needsDisplay_ = true;
  // The new frame is stored first, so a view that reads it back here sees the new size.
  view_.updateTrackingAreas();
  recomputeCursorRects();
  displayIfNeeded();
}

// Cursor rectangles and drawing are relative to the panel's own corner, so a pure move leaves them
// valid.
void SimPanel::setFrameOrigin(Point origin) {
  frame_.x = origin.x;
  frame_.y = origin.y;
}

void SimPanel::makeKeyAndOrderFront() {
  if (closed_) return;
  orderFrontRegardless();
  desktop_.panelMadeKey(this);
  // Set last, so nothing the desktop does to key flags in the call above can undo it.
  key_ = true;
}

void SimPanel::orderFrontRegardless() {
  if (closed_) return;
  visible_ = true;
  frontOrder_ = desktop_.nextFrontOrder();
  // Must follow setting visible_, since a hidden panel skips the recomputation.
  recomputeCursorRects();
  desktop_.panelOrderedFront(this);
}

void SimPanel::orderOut() {
  // A repeated call stops here, so the desktop is told once for each time the panel was shown.
  if (!visible_) return;
  visible_ = false;
  key_ = false;
  desktop_.panelLeftScreen(this);
}

void SimPanel::close() {
  orderOut();
  closed_ = true;
}

void SimPanel::addTrackingArea(Rect rect, std::uint32_t options) { trackingAreas_.emplace_back(rect, options); }

void SimPanel::invalidateCursorRects() { recomputeCursorRects(); }

void SimPanel::discardCursorRects() {
  cursorRects_.clear();
  // The panel stays visible; the report only makes the desktop let go of the pointer's cursor.
  desktop_.panelLeftScreen(this);
}

void SimPanel::recomputeCursorRects() {
  if (!visible_) return;
  cursorRects_ = view_.cursorRects(Rect{0, 0, frame_.width, frame_.height});
}

std::vector<std::string> SimPanel::drawnTexts() const {
  std::vector<std::string> texts;
  for (const DrawCommand& command : drawing_) {
    if (command.kind == DrawCommand::Kind::Text) texts.push_back(command.text);
  }
  return texts;
}

void SimPanel::displayIfNeeded() {
  if (!needsDisplay_ || !visible_ || closed_) return;
  // Cleared before drawing, so a redraw requested from within draw stays pending for the next
  // call.
  needsDisplay_ = false;
  RecordingCanvas canvas;
  view_.draw(canvas, Rect{0, 0, frame_.width, frame_.height});
  drawing_ = std::move(canvas.commands);
}

}  // namespace platform::sim
