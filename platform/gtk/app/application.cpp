#include "platform/app/application.h"

#include <gtk/gtk.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include "desktop_model.h"
#include "host.h"
#include "platform/clock.h"
#include "platform/process.h"

namespace platform::app {

using gtk::Host;

namespace {

// A repeating timer on the host's main loop that sleeps while nothing can have changed. Where the
// desktop reports every change as an event, a tick that no event preceded would see exactly what
// the last one saw; such ticks are skipped, so an idle host is not woken five times a second. Any
// event brings the cadence back: the next tick comes when the interval since the last one is over.
struct QuietTimer {
  GSource source;
  std::function<void()>* tick;
  gint64 intervalMicros;
  gint64 due;
  std::uint64_t eventsAtLastTick;
};

bool somethingChanged(const QuietTimer* timer) {
  const gtk::XDesktop& desktop = Host::instance().desktop();
  return !desktop.tellsEveryChange() || desktop.eventsSeen() != timer->eventsAtLastTick;
}

gboolean prepareTimer(GSource* source, gint* timeout) {
  auto* timer = reinterpret_cast<QuietTimer*>(source);
  if (!somethingChanged(timer)) {
    *timeout = -1;
    return FALSE;
  }
  const gint64 left = timer->due - g_source_get_time(source);
  if (left <= 0) return TRUE;
  *timeout = static_cast<gint>((left + 999) / 1000);
  return FALSE;
}

gboolean checkTimer(GSource* source) {
  auto* timer = reinterpret_cast<QuietTimer*>(source);
  return somethingChanged(timer) && g_source_get_time(source) >= timer->due;
}

gboolean dispatchTimer(GSource* source, GSourceFunc, gpointer) {
  auto* timer = reinterpret_cast<QuietTimer*>(source);
  timer->due = g_source_get_time(source) + timer->intervalMicros;
  (*timer->tick)();
  // What the tick itself caused is what it saw.
  timer->eventsAtLastTick = Host::instance().desktop().eventsSeen();
  return G_SOURCE_CONTINUE;
}

void finalizeTimer(GSource* source) { delete reinterpret_cast<QuietTimer*>(source)->tick; }

GSourceFuncs timerFunctions = {prepareTimer, checkTimer, dispatchTimer, finalizeTimer, nullptr, nullptr};

// Live timers by token; a token is removed once, however often it is invalidated.
std::map<TimerToken, GSource*>& timers() {
  static auto* live = new std::map<TimerToken, GSource*>();
  return *live;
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
  std::vector<Window*> visible;
  for (Window* window : host.toplevels()) {
    if (isVisible(window)) visible.push_back(window);
  }
  // A window just shown may not be stacked yet; it stands behind the ones that are.
  return x11::frontToBack(visible, [&host](Window* window) { return host.desktop().stackingIndex(gtk::xidOf(window)); });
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
  GSource* source = g_source_new(&timerFunctions, sizeof(QuietTimer));
  auto* timer = reinterpret_cast<QuietTimer*>(source);
  timer->tick = new std::function<void()>(std::move(tick));
  timer->intervalMicros = std::max<gint64>(1000, std::llround(intervalSeconds * 1e6));
  timer->due = g_get_monotonic_time() + timer->intervalMicros;
  // Counted as changed, so that the first tick comes on time.
  timer->eventsAtLastTick = Host::instance().desktop().eventsSeen() - 1;
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_attach(source, nullptr);
  const TimerToken token = nextToken++;
  timers().emplace(token, source);
  return token;
}

void invalidateTimer(TimerToken token) {
  auto it = timers().find(token);
  if (it == timers().end()) return;
  g_source_destroy(it->second);
  g_source_unref(it->second);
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
