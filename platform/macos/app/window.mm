#include "platform/app/window.h"

#include "host.h"

// The host's windows as AppKit tells them; the calls that GNUstep lacks or gets wrong are in the
// *_macos.mm / *_gnustep.mm twins (level, occlusion, animation behaviour).
namespace platform::app {

using appkit::Host;

const char* title(const Window* window) {
  auto* record = const_cast<Window*>(window);
  appkit::AutoreleasePool pool;
  NSString* text = [record->window title];
  const char* utf8 = text != nil ? [text UTF8String] : "";
  if (utf8 == nullptr) utf8 = "";
  if (record->title != utf8) record->title = utf8;
  return record->title.c_str();
}

void setTitle(Window* window, const char* text) {
  appkit::AutoreleasePool pool;
  NSString* value = [NSString stringWithUTF8String:text != nullptr ? text : ""];
  [window->window setTitle:value != nil ? value : @""];
}

WindowLevel level(const Window* window) { return [window->window level]; }

bool hidesOnDeactivate(const Window* window) { return [window->window hidesOnDeactivate]; }

void setHidesOnDeactivate(Window* window, bool hides) { [window->window setHidesOnDeactivate:hides ? YES : NO]; }

// A minimised window is not on screen, whatever the toolkit says of it.
bool isVisible(const Window* window) { return [window->window isVisible] && ![window->window isMiniaturized]; }

bool isMinimized(const Window* window) { return [window->window isMiniaturized]; }

Window* attachedSheet(const Window* window) { return Host::instance().recordOf([window->window attachedSheet]); }

// Before the window has a number of the window system's, its serial stands in.
std::int64_t windowNumber(const Window* window) {
  const NSInteger number = [window->window windowNumber];
  return number > 0 ? static_cast<std::int64_t>(number) : static_cast<std::int64_t>(window->serial);
}

void deminiaturize(Window* window) { [window->window deminiaturize:nil]; }

void makeKey(Window* window) { [window->window makeKeyWindow]; }

void orderFront(Window* window, void* sender) { [window->window orderFront:static_cast<id>(sender)]; }

void makeKeyAndOrderFront(Window* window, void* sender) {
  [window->window makeKeyAndOrderFront:static_cast<id>(sender)];
}

void orderFrontRegardless(Window* window) { [window->window orderFrontRegardless]; }

void orderOut(Window* window, void* sender) { [window->window orderOut:static_cast<id>(sender)]; }

std::uint64_t windowSerial(const Window* window) { return window->serial; }

Window* liveWindow(std::uint64_t serial) { return Host::instance().find(serial); }

}  // namespace platform::app
