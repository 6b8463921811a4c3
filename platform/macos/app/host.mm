#include "host.h"

namespace platform::appkit {

namespace {

void onWillClose(void* host, id note) {
  id object = [static_cast<NSNotification*>(note) object];
  if (![object isKindOfClass:[NSWindow class]]) return;
  static_cast<Host*>(host)->closing(static_cast<NSWindow*>(object));
}

void onDropClosed(void* host, id serial) {
  static_cast<Host*>(host)->dropClosed([static_cast<NSNumber*>(serial) unsignedLongLongValue]);
}

}  // namespace

Host& Host::instance() {
  static Host* host = new Host();
  return *host;
}

Host::Host() {
  closeWatcher_ = [[TaviskTrampoline alloc] initWithCall:&onWillClose context:this];
  dropper_ = [[TaviskTrampoline alloc] initWithCall:&onDropClosed context:this];
  [[NSNotificationCenter defaultCenter] addObserver:closeWatcher_
                                           selector:@selector(fire:)
                                               name:NSWindowWillCloseNotification
                                             object:nil];
}

// Live when the application still has a window at the record's address that is the record's own:
// found by its number at once, or else among the application's windows, with a number that does
// not name another window.
bool Host::alive(Window& record) {
  if (NSApp == nil) return false;
  if (record.number > 0 && [NSApp windowWithWindowNumber:record.number] == record.window) return true;
  AutoreleasePool pool;
  NSArray* all = [NSApp windows];
  const NSUInteger count = [all count];
  for (NSUInteger i = 0; i < count; ++i) {
    if ([all objectAtIndex:i] != record.window) continue;
    const NSInteger number = [record.window windowNumber];
    if (record.number > 0 && number > 0 && number != record.number) return false;
    if (number > 0) record.number = number;
    return true;
  }
  return false;
}

void Host::drop(Window* record) {
  auto it = byWindow_.find(record->window);
  if (it != byWindow_.end() && it->second == record) byWindow_.erase(it);
  bySerial_.erase(record->serial);
}

Window* Host::recordOf(NSWindow* window) {
  if (window == nil) return nullptr;
  const NSInteger number = [window windowNumber];
  auto it = byWindow_.find(window);
  if (it != byWindow_.end()) {
    Window* known = it->second;
    // A window at the address of one gone unseen is another window.
    if (known->number <= 0 || number <= 0 || known->number == number) {
      if (number > 0) known->number = number;
      return known;
    }
    drop(known);
  }
  auto record = std::make_unique<Window>();
  record->window = window;
  record->serial = nextSerial_++;
  record->number = number;
  Window* made = record.get();
  bySerial_.emplace(made->serial, std::move(record));
  byWindow_[window] = made;
  return made;
}

std::vector<Window*> Host::windows() {
  std::vector<Window*> live;
  if (NSApp == nil) return live;
  AutoreleasePool pool;
  NSArray* all = [NSApp windows];
  const NSUInteger count = [all count];
  live.reserve(count);
  for (NSUInteger i = 0; i < count; ++i) live.push_back(recordOf([all objectAtIndex:i]));
  if (bySerial_.size() > live.size()) {
    std::vector<Window*> gone;
    for (auto& [serial, record] : bySerial_) {
      if (std::find(live.begin(), live.end(), record.get()) == live.end()) gone.push_back(record.get());
    }
    for (Window* record : gone) drop(record);
  }
  return live;
}

Window* Host::find(std::uint64_t serial) {
  auto it = bySerial_.find(serial);
  if (it == bySerial_.end()) return nullptr;
  Window* record = it->second.get();
  if (alive(*record)) return record;
  drop(record);
  return nullptr;
}

void Host::closing(NSWindow* window) {
  auto it = byWindow_.find(window);
  if (it == byWindow_.end()) return;
  NSNumber* serial = [NSNumber numberWithUnsignedLongLong:it->second->serial];
  [[NSRunLoop mainRunLoop] performSelector:@selector(fire:) target:dropper_ argument:serial order:0 modes:commonModes()];
}

void Host::dropClosed(std::uint64_t serial) {
  auto it = bySerial_.find(serial);
  if (it != bySerial_.end()) drop(it->second.get());
}

}  // namespace platform::appkit
