#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/desktop/geometry.h"

namespace platform::desktop {

// A cursor made by Cursors; 0 is never a valid handle.
using CursorHandle = std::uint64_t;

class Cursors {
 public:
  virtual ~Cursors() = default;
  // Loads the image named resourceName from the application's resources, scales it to
  // size × size points and makes a cursor whose hot spot is at hotSpot, measured from the image's
  // top-left corner. Nothing when the resource is missing or unreadable.
  virtual std::optional<CursorHandle> load(std::string_view resourceName, double size, Point hotSpot) = 0;
  virtual void set(CursorHandle cursor) = 0;
  virtual void setArrow() = 0;
};

}  // namespace platform::desktop
