/*
 * Answers questions about the application from the one simulated state: its windows, observers,
 * timers and processes. Callbacks are only stored here, under a token; post, activateApplication
 * and advanceClock run them later. Observers, workspace observers and timers draw their tokens
 * from the same counter, so no two registrations share one whatever their kind.
 */
#include "platform/app/application.h"

#include <algorithm>

#include "platform/process.h"
#include "sim_state.h"

namespace platform::app {

using sim::state;

bool isMainThread() { return std::this_thread::get_id() == state().mainThread; }

double uptimeSeconds() { return state().clock; }

bool isActive() { return state().active; }

bool isHidden() { return state().hidden; }

std::vector<Window*> windows() {
  std::vector<Window*> list;
  list.reserve(state().windows.size());
  for (const auto& w : state().windows) list.push_back(w.get());
  return list;
}

std::vector<Window*> windowsFrontToBack() {
  std::vector<Window*> list;
  list.reserve(state().windows.size());
  for (const auto& w : state().windows) {
    if (isVisible(w.get())) list.push_back(w.get());
  }
  // Level decides first and the stamp only within a level: a window at level 3 with stamp 2 comes
  // before one at level 0 with stamp 9.
  std::sort(list.begin(), list.end(), [](const Window* a, const Window* b) {
    if (a->level != b->level) return a->level > b->level;
    return a->stamp > b->stamp;
  });
  return list;
}

Window* keyWindow() {
  const auto& s = state();
  // Deactivation leaves the key serial in place, so the same window can be key again when the
  // application comes back.
  if (!s.active || s.key == 0) return nullptr;
  return liveWindow(s.key);
}

Window* modalWindow() {
  const auto& s = state();
  return s.modal != 0 ? liveWindow(s.modal) : nullptr;
}

ObserverToken addObserver(Notification name, const Window* object, std::function<void(Window*)> callback) {
  auto& s = state();
  const ObserverToken token = s.nextToken++;
  // Serial 0 means no particular window: post then matches the observer on the name alone.
  s.observers.emplace(token, sim::Observer{name, object ? object->serial : 0, std::move(callback)});
  return token;
}

void removeObserver(ObserverToken token) { state().observers.erase(token); }

ObserverToken addWorkspaceActivationObserver(std::function<void(pid_t)> callback) {
  auto& s = state();
  const ObserverToken token = s.nextToken++;
  s.workspaceObservers.emplace(token, std::move(callback));
  return token;
}

void removeWorkspaceObserver(ObserverToken token) { state().workspaceObservers.erase(token); }

TimerToken addRepeatingTimer(double intervalSeconds, std::function<void()> tick) {
  auto& s = state();
  const TimerToken token = s.nextToken++;
  s.timers.emplace(token, sim::Timer{intervalSeconds, s.clock + intervalSeconds, std::move(tick)});
  return token;
}

void invalidateTimer(TimerToken token) { state().timers.erase(token); }

pid_t frontmostApplicationPid() { return state().frontmost; }

std::optional<std::string> executablePath(pid_t pid) {
  const auto& processes = state().processes;
  auto it = processes.find(pid);
  // Only a pid without a record is asked of the real system; a recorded process that has ended has
  // no path.
  if (it == processes.end()) return platform::executablePath(pid);
  if (!it->second.running) return std::nullopt;
  return it->second.path;
}

std::vector<std::string> desktopLimits() { return {}; }

}  // namespace platform::app
