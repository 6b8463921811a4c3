/*
 * Builds a one-line Pango layout for a cairo context, with the font size fixed in pixels.
 */
#include "text_layout.h"

#include <pango/pangocairo.h>

namespace platform::pango {

PangoLayout* textLayout(cairo_t* cr, std::string_view text, double fontSize) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_from_string("Sans");
  // Pango sizes are in 1/1024 units, so 12 becomes 12288; an absolute size is not scaled by the
  // screen's DPI.
  pango_font_description_set_absolute_size(font, fontSize * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  // The length is passed because a string_view need not end in a null.
  pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
  pango_layout_set_single_paragraph_mode(layout, TRUE);
  return layout;
}

}  // namespace platform::pango
