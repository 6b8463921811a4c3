#include "platform/app/application.h"

#include <functional>
#include <map>

#include "host.h"

// Observers in the application's default notification centre, each a target-action object of its
// own (no blocks, no queue): they run synchronously on the posting thread.
namespace platform::app {

using appkit::Host;

namespace {

struct Observer {
  std::function<void(Window*)> callback;
  TaviskTrampoline* target = nil;
};

std::map<ObserverToken, Observer*>& observers() {
  static auto* live = new std::map<ObserverToken, Observer*>();
  return *live;
}

NSString* nameOf(Notification name) {
  switch (name) {
    case Notification::WindowDidBecomeKey:
      return NSWindowDidBecomeKeyNotification;
    case Notification::ApplicationDidBecomeActive:
      return NSApplicationDidBecomeActiveNotification;
    case Notification::ApplicationDidResignActive:
      return NSApplicationDidResignActiveNotification;
    case Notification::WindowWillClose:
      return NSWindowWillCloseNotification;
  }
  return nil;
}

void deliver(void* context, id note) {
  // The callback may remove this very observer: it runs on a copy.
  const std::function<void(Window*)> callback = static_cast<Observer*>(context)->callback;
  id object = [static_cast<NSNotification*>(note) object];
  Window* window = [object isKindOfClass:[NSWindow class]] ? Host::instance().recordOf(object) : nullptr;
  callback(window);
}

}  // namespace

ObserverToken addObserver(Notification name, const Window* object, std::function<void(Window*)> callback) {
  Host& host = Host::instance();
  auto* observer = new Observer{std::move(callback)};
  observer->target = [[TaviskTrampoline alloc] initWithCall:&deliver context:observer];
  [[NSNotificationCenter defaultCenter] addObserver:observer->target
                                           selector:@selector(fire:)
                                               name:nameOf(name)
                                             object:object ? object->window : nil];
  const ObserverToken token = host.nextToken();
  observers().emplace(token, observer);
  return token;
}

void removeObserver(ObserverToken token) {
  auto it = observers().find(token);
  if (it == observers().end()) return;
  Observer* observer = it->second;
  observers().erase(it);
  [[NSNotificationCenter defaultCenter] removeObserver:observer->target];
  // A trampoline that is running holds itself until it returns; its context must last as long.
  observer->target->call_ = nullptr;
  [observer->target release];
  delete observer;
}

}  // namespace platform::app
