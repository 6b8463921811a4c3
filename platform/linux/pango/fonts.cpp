#include "platform/desktop/fonts.h"

#include <pango/pangocairo.h>

#include "text_layout.h"

namespace platform::desktop {

// Laid out on a scratch image: the fonts decide, no window system is asked.
int unknownGlyphCount(std::string_view text, double fontSize) {
  cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  cairo_t* cr = cairo_create(scratch);
  PangoLayout* layout = pango::textLayout(cr, text, fontSize);
  int unknown = pango_layout_get_unknown_glyphs_count(layout);
  g_object_unref(layout);
  cairo_destroy(cr);
  cairo_surface_destroy(scratch);
  return unknown;
}

}  // namespace platform::desktop
