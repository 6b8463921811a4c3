#pragma once

#import <AppKit/AppKit.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/app/window.h"
#import "trampoline.h"

// What the library keeps of the AppKit host it was loaded into: a record per window, found again by
// a serial that is never reused. The host owns every window; a record holds its window unretained,
// so that it never keeps a closed window alive, and never touches the pointer before it has been
// found among the application's live windows.
namespace platform::app {

struct Window {
  NSWindow* window = nil;
  std::uint64_t serial = 0;
  // The window number at the last look (0 before the window has one); with the pointer it tells
  // a live window from a later one that the allocator put at the same address.
  NSInteger number = 0;
  // The text title() last handed out; it stays valid until the title changes.
  std::string title;
  // Kept here where the toolkit keeps no animation behaviour of its own.
  int animationBehavior = 0;
};

}  // namespace platform::app

namespace platform::appkit {

using app::Window;

class Host {
 public:
  // Made on first use on the main thread and never freed: the host may call in, and AppKit may run
  // our callbacks, until the process ends. Without an application (NSApp nil) it knows no windows.
  static Host& instance();

  // NSApp.windows in their order, each with its record; records of windows gone are dropped.
  std::vector<Window*> windows();
  // The record of a live window of the application, made on first sight; null for nil.
  Window* recordOf(NSWindow* window);
  // The record with that serial while its window lives, else null.
  Window* find(std::uint64_t serial);

  // Called from the will-close observer: the record goes once the notification has been handled,
  // so that every observer of the closing window still finds it.
  void closing(NSWindow* window);
  void dropClosed(std::uint64_t serial);

  // One token space for every observer and timer the library registers.
  std::uint64_t nextToken() { return nextToken_++; }

 private:
  Host();
  bool alive(Window& record);
  void drop(Window* record);

  TaviskTrampoline* closeWatcher_ = nil;
  TaviskTrampoline* dropper_ = nil;
  std::map<std::uint64_t, std::unique_ptr<Window>> bySerial_;  // in creation order
  std::unordered_map<NSWindow*, Window*> byWindow_;
  std::uint64_t nextSerial_ = 1;
  std::uint64_t nextToken_ = 1;
};

// The modes a timer or a deferred call runs in: every mode the host's loop runs in, modal sessions
// and event tracking included (run_loop_modes_*.mm).
NSArray* commonModes();

// Runs a callback that AppKit makes into our code: neither an Objective-C nor a C++ exception may
// reach the host's loop.
template <typename Call>
void guarded(const Call& call) {
  @try {
    try {
      call();
    } catch (...) {
    }
  } @catch (id) {
  }
}

// An autorelease pool for the length of a scope: the library may be called where the host has none.
class AutoreleasePool {
 public:
  AutoreleasePool() : pool_([[NSAutoreleasePool alloc] init]) {}
  ~AutoreleasePool() { [pool_ release]; }
  AutoreleasePool(const AutoreleasePool&) = delete;
  AutoreleasePool& operator=(const AutoreleasePool&) = delete;

 private:
  NSAutoreleasePool* pool_;
};

}  // namespace platform::appkit
