#include "platform/app/application.h"

#include "host.h"

// The application as AppKit tells it. Nothing here creates the application: without one (NSApp is
// nil, as in a host whose window server could not be reached) every message goes to nil and reads
// as nothing, no window and not active.
namespace platform::app {

using appkit::Host;

bool isMainThread() { return [NSThread isMainThread]; }

bool isActive() { return [NSApp isActive]; }

bool isHidden() { return [NSApp isHidden]; }

std::vector<Window*> windows() { return Host::instance().windows(); }

Window* keyWindow() { return Host::instance().recordOf([NSApp keyWindow]); }

Window* modalWindow() { return Host::instance().recordOf([NSApp modalWindow]); }

}  // namespace platform::app
