/*
 * Draws the notice's text in white with no background behind it, at a fixed origin and limited to
 * 376 points of width.
 */
#include "notice_view.h"

namespace picker {

using platform::desktop::Colour;
using platform::desktop::Point;

void NoticeView::draw(platform::desktop::Canvas& canvas, platform::desktop::Rect) {
  constexpr Point kLabelOrigin{12, 10};
  constexpr double kLabelWidth = 376;
  constexpr platform::desktop::TextStyle kLabelStyle{14, Colour{1, 1, 1, 1}, Colour{0, 0, 0, 0}};
  canvas.drawText(text_, kLabelOrigin, kLabelStyle, kLabelWidth);
}

}  // namespace picker
