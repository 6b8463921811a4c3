/*
 * Lays out single lines of text with Pango; the glyph count uses the same textLayout as its other
 * callers, so both get the same font choice.
 */
#include "text_layout.h"

#include <pango/pangocairo.h>

namespace platform::x11 {

PangoLayout* textLayout(cairo_t* cr, std::string_view text, double fontSize) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_from_string("Sans");
  // Absolute sizes are device units times PANGO_SCALE (1024), independent of the screen's DPI: 12
  // becomes 12288.
  pango_font_description_set_absolute_size(font, fontSize * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
  // Keeps line breaks in the text from starting a new paragraph.
  pango_layout_set_single_paragraph_mode(layout, TRUE);
  return layout;
}

int unknownGlyphCount(std::string_view text, double fontSize) {
  cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  cairo_t* cr = cairo_create(scratch);
  PangoLayout* layout = textLayout(cr, text, fontSize);
  int unknown = pango_layout_get_unknown_glyphs_count(layout);
  g_object_unref(layout);
  cairo_destroy(cr);
  cairo_surface_destroy(scratch);
  return unknown;
}

}  // namespace platform::x11
