#pragma once

#include "base/descriptor.h"

namespace base {

// Both ends of a pipe, close-on-exec; a child is handed an end through its spawn options.
struct Pipe {
  Descriptor read;
  Descriptor write;
};

// Throws SystemError ("pipe2" on Linux).
Pipe openPipe();

}  // namespace base
