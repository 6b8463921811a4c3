#include "platform/app/window.h"

#include "host.h"
#include "x_desktop_gnustep.h"

// GNUstep keeps the level for its own ordering and names a floating window a utility window to the
// window manager, but never asks to keep it above: another application's window stacks over it.
// Levels from floating up also put _NET_WM_STATE_ABOVE on the window's X window; lower ones take it
// off.
namespace platform::app {

void setLevel(Window* window, WindowLevel value) {
  const bool wasAbove = [window->window level] >= kFloatingLevel;
  [window->window setLevel:static_cast<NSInteger>(value)];
  const bool above = value >= kFloatingLevel;
  if (!above && !wasAbove) return;
  if (appkit::XDesktop* desktop = appkit::XDesktop::instance()) desktop->keepAbove(window, above);
}

}  // namespace platform::app
