#include "platform/app/application.h"

#include <gtk/gtk.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include "host.h"
#include "platform/clock.h"
#include "platform/process.h"

namespace platform::app {

using gtk::Host;

namespace {

struct Timer {
  std::function<void()> tick;
};

// Live timers by token; a source that GLib has already dropped is never removed twice.
std::map<TimerToken, guint>& timers() {
  static auto* live = new std::map<TimerToken, guint>();
  return *live;
}

gboolean fire(gpointer data) {
  static_cast<Timer*>(data)->tick();
  return G_SOURCE_CONTINUE;
}

}  // namespace

// The process's initial thread, the one a GTK host runs its main loop on.
bool isMainThread() { return static_cast<pid_t>(::syscall(SYS_gettid)) == ::getpid(); }

double uptimeSeconds() { return platform::uptimeSeconds(); }

bool isActive() { return Host::instance().isActive(); }

// An X desktop does not hide an application as a whole.
bool isHidden() { return false; }

std::vector<Window*> windows() { return Host::instance().toplevels(); }

std::vector<Window*> windowsFrontToBack() {
  Host& host = Host::instance();
  std::vector<std::pair<std::size_t, Window*>> stacked;
  std::vector<Window*> unstacked;
  for (Window* window : host.toplevels()) {
    if (!isVisible(window)) continue;
    if (auto index = host.desktop().stackingIndex(gtk::xidOf(window))) {
      stacked.emplace_back(*index, window);
    } else {
      unstacked.push_back(window);
    }
  }
  std::sort(stacked.begin(), stacked.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<Window*> order;
  order.reserve(stacked.size() + unstacked.size());
  for (const auto& [index, window] : stacked) order.push_back(window);
  // A window just shown may not be stacked yet; it stands behind the ones that are.
  order.insert(order.end(), unstacked.begin(), unstacked.end());
  return order;
}

Window* keyWindow() { return Host::instance().activeWindow(); }

Window* modalWindow() {
  for (Window* window : Host::instance().toplevels()) {
    if (gtk_widget_get_visible(GTK_WIDGET(window->widget)) && gtk_window_get_modal(window->widget)) return window;
  }
  return nullptr;
}

ObserverToken addObserver(Notification name, const Window* object, std::function<void(Window*)> callback) {
  return Host::instance().addObserver(name, object ? object->serial : 0, std::move(callback));
}

void removeObserver(ObserverToken token) { Host::instance().removeObserver(token); }

ObserverToken addWorkspaceActivationObserver(std::function<void(pid_t)> callback) {
  return Host::instance().addWorkspaceObserver(std::move(callback));
}

void removeWorkspaceObserver(ObserverToken token) { Host::instance().removeWorkspaceObserver(token); }

TimerToken addRepeatingTimer(double intervalSeconds, std::function<void()> tick) {
  static TimerToken nextToken = 1;
  const auto millis = static_cast<guint>(std::max(1L, std::lround(intervalSeconds * 1000)));
  const guint source = g_timeout_add_full(G_PRIORITY_DEFAULT, millis, &fire, new Timer{std::move(tick)},
                                          [](gpointer data) { delete static_cast<Timer*>(data); });
  const TimerToken token = nextToken++;
  timers().emplace(token, source);
  return token;
}

void invalidateTimer(TimerToken token) {
  auto it = timers().find(token);
  if (it == timers().end()) return;
  g_source_remove(it->second);
  timers().erase(it);
}

pid_t frontmostApplicationPid() {
  Host& host = Host::instance();
  if (host.desktop().following()) return host.desktop().frontmostPid();
  // Without a desktop to ask, only the host itself can be known to be in front.
  return host.isActive() ? ::getpid() : 0;
}

std::optional<std::string> executablePath(pid_t pid) { return platform::executablePath(pid); }

std::vector<std::string> desktopLimits() { return Host::instance().desktop().limits(); }

}  // namespace platform::app
