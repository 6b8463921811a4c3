#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "platform/app/window.h"

// The host application around a library loaded into it: its threads, state, windows, notification
// centres and main loop, and the little it needs of other processes.
namespace platform::app {

bool isMainThread();

// Seconds on the application's uptime clock (the system uptime on a real desktop).
double uptimeSeconds();

bool isActive();
bool isHidden();

// The application's windows in the window system's order (creation order), including ordered-out
// and minimised ones.
std::vector<Window*> windows();
// The visible windows, the frontmost first: by level, then by order within a level.
std::vector<Window*> windowsFrontToBack();
Window* keyWindow();    // null when there is none or the application is inactive
Window* modalWindow();  // null when no modal session runs

enum class Notification {
  WindowDidBecomeKey,
  ApplicationDidBecomeActive,
  ApplicationDidResignActive,
  WindowWillClose,
};

using ObserverToken = std::uint64_t;

// Observers run synchronously on the thread that posts. `object` filters on one window; null
// accepts any. The callback receives the notification's window (null for application ones).
ObserverToken addObserver(Notification name, const Window* object, std::function<void(Window*)> callback);
void removeObserver(ObserverToken token);

// The workspace's "another application was activated" notification; the callback gets its pid.
ObserverToken addWorkspaceActivationObserver(std::function<void(pid_t)> callback);
void removeWorkspaceObserver(ObserverToken token);

using TimerToken = std::uint64_t;

// A repeating timer on the main loop (in all of its modes); it fires until invalidated.
TimerToken addRepeatingTimer(double intervalSeconds, std::function<void()> tick);
void invalidateTimer(TimerToken token);

// The pid of the frontmost application, 0 when unknown.
pid_t frontmostApplicationPid();
// The executable path of a process, or nothing when it cannot be identified.
std::optional<std::string> executablePath(pid_t pid);

// What the desktop around the application cannot tell or do, each by a short name
// ("no_window_manager", ...); empty where it offers everything the library uses.
std::vector<std::string> desktopLimits();

}  // namespace platform::app
