/*
 * Turns a named SVG into an X cursor and keeps two records: the cursors it owns, by handle, and
 * the cursor last sent to each added window. A load fills the first; setting a cursor or the arrow
 * then goes through show for each added window. Requests depend on that second record, so a change
 * to a window's cursor that bypasses show would leave it stale.
 */
#include "cursors.h"

#include <X11/Xlib.h>

#include <X11/Xcursor/Xcursor.h>
#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform::x11 {

X11Cursors::X11Cursors(Connection& connection, std::string resourceFolder)
    : connection_(connection), resourceFolder_(std::move(resourceFolder)) {}

X11Cursors::~X11Cursors() {
  // The cursors are freed through the borrowed connection, which must therefore outlive this
  // object.
  for (const auto& [handle, cursor] : cursors_) XFreeCursor(connection_.display(), cursor);
}

std::optional<desktop::CursorHandle> X11Cursors::load(std::string_view resourceName, double size, desktop::Point hotSpot) {
  // The negated comparison also refuses a NaN size, which a plain size < 1 would let through.
  if (resourceFolder_.empty() || !(size >= 1) || size > 256) return std::nullopt;
  std::string path = resourceFolder_;
  path.append("/").append(resourceName).append(".svg");
  GError* error = nullptr;
  RsvgHandle* svg = rsvg_handle_new_from_file(path.c_str(), &error);
  if (!svg) {
    if (error) g_error_free(error);
    return std::nullopt;
  }
  int side = static_cast<int>(std::lround(size));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side);
  cairo_t* cr = cairo_create(surface);
  RsvgRectangle viewport{0, 0, static_cast<double>(side), static_cast<double>(side)};
  bool drawn = rsvg_handle_render_document(svg, cr, &viewport, &error);
  if (error) g_error_free(error);
  cairo_destroy(cr);
  g_object_unref(svg);
  std::optional<desktop::CursorHandle> handle;
  if (drawn) {
    cairo_surface_flush(surface);
    XcursorImage* image = XcursorImageCreate(side, side);
    // The hot spot must lie inside the image: with a side of 32, an x of 40 becomes 31 and -3
    // becomes 0.
    image->xhot = static_cast<XcursorDim>(std::clamp(std::lround(hotSpot.x), 0L, static_cast<long>(side - 1)));
    image->yhot = static_cast<XcursorDim>(std::clamp(std::lround(hotSpot.y), 0L, static_cast<long>(side - 1)));
    // Both hold premultiplied ARGB in native words; only the row stride may differ.
    const unsigned char* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    for (int row = 0; row < side; ++row) {
      // The target offset counts 32-bit pixels, the source offset counts bytes.
      std::memcpy(image->pixels + static_cast<std::size_t>(row) * side, data + static_cast<std::size_t>(row) * stride,
                  static_cast<std::size_t>(side) * 4);
    }
    Cursor cursor = XcursorImageLoadCursor(connection_.display(), image);
    XcursorImageDestroy(image);
    if (cursor != None) {
      handle = static_cast<desktop::CursorHandle>(cursor);
      cursors_.emplace(*handle, cursor);
    }
  }
  cairo_surface_destroy(surface);
  return handle;
}

void X11Cursors::show(Window window, Cursor cursor) {
  // The lookup would add an unknown window, so callers pass only windows already in the map; that
  // also keeps the loops in set and setArrow valid while they run.
  Cursor& shown = windows_[window];
  if (shown == cursor) return;
  shown = cursor;
  if (cursor == None) {
    XUndefineCursor(connection_.display(), window);
  } else {
    XDefineCursor(connection_.display(), window, cursor);
  }
  // No reply is awaited, so without a flush the request could sit in Xlib's buffer.
  XFlush(connection_.display());
}

void X11Cursors::set(desktop::CursorHandle handle) {
  auto found = cursors_.find(handle);
  // An unknown handle leaves the current cursor as it was.
  if (found == cursors_.end()) return;
  current_ = found->second;
  for (const auto& [window, shown] : windows_) show(window, current_);
}

void X11Cursors::setArrow() {
  current_ = None;
  for (const auto& [window, shown] : windows_) show(window, None);
}

// A window starts at None even while a cursor is set, and takes one at the next set.
void X11Cursors::addWindow(Window window) { windows_.emplace(window, None); }
void X11Cursors::removeWindow(Window window) { windows_.erase(window); }
void X11Cursors::clear(Window window) {
  // The current cursor is kept, so setting the same one again does reach this window.
  if (windows_.contains(window)) show(window, None);
}

}  // namespace platform::x11
