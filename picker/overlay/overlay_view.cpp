/*
 * Passes the panel's callbacks to the overlay, which holds all the state. Entering, moving and
 * cursor updates all make it decide the cursor afresh from the pointer's current place, so their
 * order does not matter.
 */
#include "overlay_view.h"

#include "overlay.h"

namespace picker {

using platform::desktop::Canvas;
using platform::desktop::CursorRect;
using platform::desktop::Point;
using platform::desktop::Rect;

void OverlayView::draw(Canvas& canvas, Rect bounds) { overlay_.draw(canvas, bounds); }
std::vector<CursorRect> OverlayView::cursorRects(Rect bounds) { return overlay_.cursorRects(bounds); }
void OverlayView::updateTrackingAreas() { overlay_.updateTrackingAreas(); }
void OverlayView::mouseDown(Point point) { overlay_.listener().overlayMouseDown(point); }
void OverlayView::rightMouseDown(Point) { overlay_.listener().overlayRightMouseDown(); }
void OverlayView::mouseEntered() { overlay_.updateCursor(); }
void OverlayView::mouseMoved() { overlay_.updateCursor(); }
// Leaving skips that decision and gives back the arrow directly.
void OverlayView::mouseExited() { overlay_.mouseExited(); }
void OverlayView::cursorUpdate() { overlay_.updateCursor(); }

}  // namespace picker
