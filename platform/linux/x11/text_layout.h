#pragma once

#include <string_view>

typedef struct _cairo cairo_t;
typedef struct _PangoLayout PangoLayout;

namespace platform::x11 {

// One line of text in the system font at the size in points (pixels here), as the panels draw
// it. The caller unrefs the layout.
PangoLayout* textLayout(cairo_t* cr, std::string_view text, double fontSize);

// How many glyphs of the text no installed font has (drawn as empty boxes), laid out as the
// panels lay it out. Needs no X server.
int unknownGlyphCount(std::string_view text, double fontSize);

}  // namespace platform::x11
