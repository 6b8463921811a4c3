#include "base/pipe.h"

#include "base/system_error.h"

#include <fcntl.h>
#include <unistd.h>

namespace base {

Pipe openPipe() {
  // Close-on-exec from the start: a child spawned by another thread meanwhile inherits neither end.
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) throwSystemError("pipe2");
  return Pipe{Descriptor(ends[0]), Descriptor(ends[1])};
}

}  // namespace base
