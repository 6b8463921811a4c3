#include "platform/app/application.h"

#include "host.h"

namespace platform::app {

// The window server's numbers of the application's windows on screen, the frontmost first, over
// every level. NSApp.orderedWindows would leave the panels out.
std::vector<Window*> windowsFrontToBack() {
  std::vector<Window*> order;
  if (NSApp == nil) return order;
  appkit::AutoreleasePool pool;
  NSArray* numbers = [NSWindow windowNumbersWithOptions:0];
  const NSUInteger count = [numbers count];
  for (NSUInteger i = 0; i < count; ++i) {
    NSWindow* window = [NSApp windowWithWindowNumber:[[numbers objectAtIndex:i] integerValue]];
    if (window == nil) continue;
    Window* record = appkit::Host::instance().recordOf(window);
    if (isVisible(record)) order.push_back(record);
  }
  return order;
}

}  // namespace platform::app
