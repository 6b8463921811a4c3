#include "platform/app/window.h"

#include "host.h"

// GNUstep has no animation behaviour (its windows answer neither selector) and animates nothing
// the library could turn off: the setting is kept per window and read back.
namespace platform::app {

int animationBehavior(const Window* window) { return window->animationBehavior; }

void setAnimationBehavior(Window* window, int behavior) { window->animationBehavior = behavior; }

}  // namespace platform::app
