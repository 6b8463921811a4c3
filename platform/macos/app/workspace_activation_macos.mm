#include "platform/app/application.h"

#include <functional>
#include <map>

#include "host.h"

// The workspace's notification that another application was activated, in the workspace's own
// centre, each observer a target-action object of its own.
namespace platform::app {

using appkit::Host;

namespace {

struct Observer {
  std::function<void(pid_t)> callback;
  TaviskTrampoline* target = nil;
};

std::map<ObserverToken, Observer*>& observers() {
  static auto* live = new std::map<ObserverToken, Observer*>();
  return *live;
}

void deliver(void* context, id note) {
  const std::function<void(pid_t)> callback = static_cast<Observer*>(context)->callback;
  NSRunningApplication* application =
      [[static_cast<NSNotification*>(note) userInfo] objectForKey:NSWorkspaceApplicationKey];
  callback(application != nil ? [application processIdentifier] : 0);
}

NSNotificationCenter* centre() { return [[NSWorkspace sharedWorkspace] notificationCenter]; }

}  // namespace

ObserverToken addWorkspaceActivationObserver(std::function<void(pid_t)> callback) {
  auto* observer = new Observer{std::move(callback)};
  observer->target = [[TaviskTrampoline alloc] initWithCall:&deliver context:observer];
  [centre() addObserver:observer->target
               selector:@selector(fire:)
                   name:NSWorkspaceDidActivateApplicationNotification
                 object:nil];
  const ObserverToken token = Host::instance().nextToken();
  observers().emplace(token, observer);
  return token;
}

void removeWorkspaceObserver(ObserverToken token) {
  auto it = observers().find(token);
  if (it == observers().end()) return;
  Observer* observer = it->second;
  observers().erase(it);
  [centre() removeObserver:observer->target];
  observer->target->call_ = nullptr;
  [observer->target release];
  delete observer;
}

}  // namespace platform::app
