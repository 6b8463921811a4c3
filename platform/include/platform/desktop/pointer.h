#pragma once

#include "platform/desktop/geometry.h"

namespace platform::desktop {

class Pointer {
 public:
  virtual ~Pointer() = default;
  // Where the pointer is, in bottom-left global coordinates (y grows upwards).
  virtual Point location() = 0;
};

}  // namespace platform::desktop
