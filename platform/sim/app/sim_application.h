#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "platform/app/window.h"

// Controls of the simulated application, for the tests and benchmarks that stand in for the host:
// they create and change windows, switch applications, run the main loop's timers on a clock of
// their own and watch what the code under test wrote. The code under test sees only platform/app.
namespace platform::sim {

using app::Window;
using app::WindowLevel;

struct WindowSpec {
  std::string title;
  WindowLevel level = 0;
  bool hidesOnDeactivate = false;
  // "Window", "Panel" or "ColorPanel", or any class made with makeClass().
  std::string className = "Window";
  bool orderedIn = true;
};

// Starts a fresh application: no windows, no observers, no timers, the base window classes with
// their own ordering methods, the application active and frontmost, the calling thread as its main
// thread, the clock at 1000 s, no simulated processes.
void reset();

Window* createWindow(const WindowSpec& spec);
// Posts the window-will-close notification for it, then destroys it.
void closeWindow(Window* window);
// Destroys the window without any notification, as when it goes away behind the library's back.
void destroyWindow(Window* window);

void setMinimized(Window* window, bool minimized);
// A covered window lacks the visible bit of its occlusion state. Bringing it to front uncovers it.
void setCovered(Window* window, bool covered);
void setAttachedSheet(Window* window, Window* sheet);
void setModalWindow(Window* window);

// A class below `superclassName` with no methods of its own.
void makeClass(const std::string& name, const std::string& superclassName);

// The pid of the host application itself (this process).
pid_t hostPid();
// Makes the process the frontmost application: the host becomes active or resigns as it gains or
// loses the front, then the workspace's activation notification follows.
void activateApplication(pid_t pid);
// Hides the host (its windows disappear) and gives the front to `nextFront`.
void hideApplication(pid_t nextFront);
void unhideApplication();

// Simulated processes shadow the real process table for their pids. A process that ended reads as
// unidentifiable; adding the same pid again models its reuse by another program.
void addProcess(pid_t pid, const std::string& executablePath);
void endProcess(pid_t pid);

// Moves the clock forward, firing every timer that falls due on the way, in time order.
void advanceClock(double seconds);
double clock();

std::size_t timerCount();
std::size_t observerCount();
std::size_t workspaceObserverCount();

enum class Write {
  Level,
  HidesOnDeactivate,
  OrderFront,
  OrderFrontRegardless,
  MakeKeyAndOrderFront,
  OrderOut,
  Deminiaturize,
  MakeKey,
};

struct WriteEvent {
  Write kind;
  std::uint64_t window;  // serial
  int animationBehavior;  // of the window at the time of the write
};

// Every level, hide setting, order and key change made since reset or clearWrites().
const std::vector<WriteEvent>& writes();
void clearWrites();
// Called after each write, inside the call that made it; empty to remove.
void setWriteHook(std::function<void(Window*, Write)> hook);

}  // namespace platform::sim
