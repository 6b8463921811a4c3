#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop/cursors.h"
#include "platform/desktop/geometry.h"

namespace platform::desktop {

struct TextStyle {
  double fontSize = 14;  // system font
  Colour foreground;
  Colour background;  // behind the text only; alpha 0 for none
};

// What a panel's content view draws with. Coordinates are the view's own: origin at its lower-left
// corner, y upwards, in points.
class Canvas {
 public:
  virtual ~Canvas() = default;
  // Replaces everything in rect with the colour (copy compositing: a clear colour makes it fully
  // transparent, whatever was drawn before).
  virtual void fill(Rect rect, Colour colour) = 0;
  // One line of text with its origin (lower-left of the line) at origin; cut off beyond
  // maxWidth points when given.
  virtual void drawText(std::string_view text, Point origin, const TextStyle& style,
                        std::optional<double> maxWidth) = 0;
};

// A rectangle of the view that shows a cursor while the pointer is in it.
struct CursorRect {
  Rect rect;  // view coordinates
  CursorHandle cursor = 0;
};

// Tracking-area options as bits: entered and exited, moved, cursor updates, always active.
enum class TrackingOption : std::uint32_t {
  MouseEnteredAndExited = 0x01,
  MouseMoved = 0x02,
  CursorUpdate = 0x04,
  ActiveAlways = 0x80,
  InVisibleRect = 0x200,
};

// The content of a panel: the backend calls it, on the main loop.
class PanelView {
 public:
  virtual ~PanelView() = default;
  virtual void draw(Canvas& canvas, Rect bounds) = 0;
  // The cursor rectangles for the view's current state; asked whenever the backend recomputes
  // them (the panel was shown, moved or resized, or invalidateCursorRects was called).
  virtual std::vector<CursorRect> cursorRects(Rect bounds) = 0;
  // Asked after the view's frame changed: the view sets its tracking area again.
  virtual void updateTrackingAreas() {}
  // Positions are in view coordinates. A click counts even when the panel was not key.
  virtual void mouseDown(Point) {}
  virtual void rightMouseDown(Point) {}
  virtual void mouseEntered() {}
  virtual void mouseMoved() {}
  virtual void mouseExited() {}
  virtual void cursorUpdate() {}
};

enum class PanelStyle {
  // Borderless, buffered, can become the key window (the overlay).
  Borderless,
  // Borderless and non-activating: showing it never takes the focus (the notice).
  BorderlessNonActivating,
};

enum class Opacity { Opaque, NonOpaque };
enum class Shadow { Shown, None };
enum class HideOnDeactivate { Yes, No };
enum class MouseEvents { Taken, Ignored };
enum class MouseMovedEvents { Accepted, NotAccepted };

// One panel of this application. Frames are in bottom-left global coordinates.
class Panel {
 public:
  virtual ~Panel() = default;
  virtual void setFrame(Rect frame) = 0;  // and redraw at once
  virtual void setFrameOrigin(Point origin) = 0;
  virtual Rect frame() = 0;
  virtual void setLevel(int level) = 0;
  virtual void setAlpha(double alpha) = 0;
  virtual double alpha() = 0;
  virtual void setOpacity(Opacity opacity) = 0;
  virtual void setBackground(Colour colour) = 0;
  virtual void setShadow(Shadow shadow) = 0;
  virtual void setHidesOnDeactivate(HideOnDeactivate hides) = 0;
  virtual void setMouseEvents(MouseEvents events) = 0;
  virtual MouseEvents mouseEvents() = 0;
  virtual void setMouseMovedEvents(MouseMovedEvents events) = 0;
  virtual void setTitle(std::string_view title) = 0;
  virtual void setNeedsDisplay() = 0;
  // Makes it the key window and puts it in front of its level.
  virtual void makeKeyAndOrderFront() = 0;
  // Puts it in front of its level without activating the application.
  virtual void orderFrontRegardless() = 0;
  virtual void orderOut() = 0;
  virtual bool isVisible() = 0;
  // Takes it off the screen for good; properties stay readable.
  virtual void close() = 0;
  // Tracking areas and cursor rectangles of the content view.
  virtual void removeTrackingAreas() = 0;
  virtual void addTrackingArea(Rect rect, std::uint32_t options) = 0;
  virtual void invalidateCursorRects() = 0;
  virtual void discardCursorRects() = 0;
};

class Panels {
 public:
  virtual ~Panels() = default;
  // A new panel, not yet shown, with view as its content; view must outlive the panel.
  virtual std::unique_ptr<Panel> create(PanelStyle style, Rect frame, PanelView& view) = 0;
};

}  // namespace platform::desktop
