#include "platform/app/window.h"

#include "host.h"

namespace platform::app {

static_assert(NSWindowOcclusionStateVisible == kOcclusionVisible);

unsigned occlusionState(const Window* window) { return static_cast<unsigned>([window->window occlusionState]); }

}  // namespace platform::app
