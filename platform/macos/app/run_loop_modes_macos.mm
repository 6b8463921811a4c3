#include "host.h"

namespace platform::appkit {

NSArray* commonModes() { return [NSArray arrayWithObject:NSRunLoopCommonModes]; }

}  // namespace platform::appkit
