#pragma once

namespace platform::desktop {

// A point in one of the two global coordinate systems; which one is said where it is used.
struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};

// A rectangle by its origin corner and size. In top-left global coordinates the origin is the
// top-left corner and y grows downwards; in bottom-left coordinates it is the lower-left corner.
struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const Rect&) const = default;

  // Left and top (or bottom, in bottom-left systems) edges inside, the far edges outside.
  bool contains(Point p) const { return p.x >= x && p.y >= y && p.x < x + width && p.y < y + height; }
};

// How far a window's frame reaches beyond its client area on each side, in points.
struct Insets {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
  bool operator==(const Insets&) const = default;
};

// A colour with components from 0 to 1.
struct Colour {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 0;
  bool operator==(const Colour&) const = default;
};

}  // namespace platform::desktop
