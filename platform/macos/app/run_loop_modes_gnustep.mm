#include "host.h"

namespace platform::appkit {

// GNUstep declares NSRunLoopCommonModes but runs no loop in it: a timer added for it never fires.
// These are the modes its application runs: the ordinary one, modal sessions and the tracking of a
// mouse drag or a menu.
NSArray* commonModes() {
  return [NSArray arrayWithObjects:NSDefaultRunLoopMode, NSModalPanelRunLoopMode, NSEventTrackingRunLoopMode, nil];
}

}  // namespace platform::appkit
