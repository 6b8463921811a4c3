#include "platform/app/application.h"

#include <functional>
#include <map>
#include <vector>

#include "host.h"
#include "x_desktop_gnustep.h"

// GNUstep neither declares nor posts the workspace's "another application was activated"
// notification. The window manager's active window changing (the root's _NET_ACTIVE_WINDOW, heard
// on the X desktop's connection, from the run loop) stands in, and reaches each observer with the
// frontmost application's pid. No window manager, no notification.
namespace platform::app {

using appkit::Host;
using appkit::XDesktop;

namespace {

std::map<ObserverToken, std::function<void(pid_t)>>& observers() {
  static auto* live = new std::map<ObserverToken, std::function<void(pid_t)>>();
  return *live;
}

void post() {
  XDesktop* desktop = XDesktop::instance();
  if (desktop == nullptr) return;
  const pid_t pid = desktop->frontmostPid();
  std::vector<ObserverToken> tokens;
  for (const auto& [token, callback] : observers()) tokens.push_back(token);
  for (ObserverToken token : tokens) {
    // An observer may remove another one while it runs.
    auto it = observers().find(token);
    if (it == observers().end()) continue;
    const std::function<void(pid_t)> callback = it->second;
    appkit::guarded([&] { callback(pid); });
  }
}

}  // namespace

ObserverToken addWorkspaceActivationObserver(std::function<void(pid_t)> callback) {
  if (XDesktop* desktop = XDesktop::instance()) desktop->setActivationHandler(&post);
  const ObserverToken token = Host::instance().nextToken();
  observers().emplace(token, std::move(callback));
  return token;
}

void removeWorkspaceObserver(ObserverToken token) { observers().erase(token); }

}  // namespace platform::app
