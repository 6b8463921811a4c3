#pragma once

#include "x_types.h"

#include <map>
#include <string>

#include "connection.h"
#include "platform/desktop/cursors.h"

namespace platform::x11 {

// Cursors from our own SVG images in the resources folder beside the program, rendered at load
// time with librsvg to the asked size and made into X cursors through Xcursor. A cursor shows on
// the windows of our panels that take the pointer; elsewhere the pointer keeps whatever cursor
// the window under it defines, which is what the arrow stands for here.
class X11Cursors : public desktop::Cursors {
 public:
  X11Cursors(Connection& connection, std::string resourceFolder);
  ~X11Cursors() override;
  std::optional<desktop::CursorHandle> load(std::string_view resourceName, double size, desktop::Point hotSpot) override;
  void set(desktop::CursorHandle cursor) override;
  void setArrow() override;

  // The windows a set cursor shows on (our overlays' input windows).
  void addWindow(Window window);
  void removeWindow(Window window);
  // The window shows the arrow again until the next cursor is set.
  void clear(Window window);
  // The cursor currently set, or None for the arrow.
  Cursor current() const { return current_; }

 private:
  Connection& connection_;
  std::string resourceFolder_;
  std::map<desktop::CursorHandle, Cursor> cursors_;
  // Each window with the cursor it shows now: a cursor already shown is not sent again.
  std::map<Window, Cursor> windows_;
  void show(Window window, Cursor cursor);
  Cursor current_ = 0;
};

}  // namespace platform::x11
