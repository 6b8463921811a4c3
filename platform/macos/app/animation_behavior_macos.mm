#include "platform/app/window.h"

#include "host.h"

namespace platform::app {

static_assert(NSWindowAnimationBehaviorNone == kAnimationNone);

int animationBehavior(const Window* window) { return static_cast<int>([window->window animationBehavior]); }

void setAnimationBehavior(Window* window, int behavior) {
  [window->window setAnimationBehavior:static_cast<NSWindowAnimationBehavior>(behavior)];
}

}  // namespace platform::app
