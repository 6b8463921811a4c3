#include "platform/app/window.h"

#include "host.h"

namespace platform::app {

void setLevel(Window* window, WindowLevel value) { [window->window setLevel:static_cast<NSInteger>(value)]; }

}  // namespace platform::app
