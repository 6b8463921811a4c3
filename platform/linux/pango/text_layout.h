#pragma once

#include <string_view>

typedef struct _cairo cairo_t;
typedef struct _PangoLayout PangoLayout;

namespace platform::pango {

// One line of text in the system font at the size in points (pixels here), as the panels draw
// it. The caller unrefs the layout.
PangoLayout* textLayout(cairo_t* cr, std::string_view text, double fontSize);

}  // namespace platform::pango
