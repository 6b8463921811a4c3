#pragma once

#include <cstdint>
#include <vector>

#include "platform/desktop/geometry.h"

namespace platform::desktop {

// One screen as the toolkit reports it: its frame in bottom-left global coordinates and the
// number of the display it shows.
struct Screen {
  Rect frame;
  std::uint32_t displayNumber = 0;
};

// The displays and the toolkit's screens, for converting between the two global systems.
class Displays {
 public:
  virtual ~Displays() = default;
  virtual std::uint32_t mainDisplayId() = 0;
  // The display's bounds in top-left global coordinates; the zero rectangle for an unknown id.
  virtual Rect displayBounds(std::uint32_t displayId) = 0;
  virtual std::vector<Screen> screens() = 0;
};

}  // namespace platform::desktop
