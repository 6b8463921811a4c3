/*
 * Holds the simulated application's state and the controls that drive it: windows are made and
 * closed, processes started and ended, the application activated and the clock advanced by hand.
 * Each control changes the state first and then calls the observers, timers or write hook
 * concerned, synchronously on the caller's thread. Since a callback may change the same state,
 * tokens and serials are kept across calls and looked up again.
 */
#include "sim_application.h"

#include <algorithm>
#include <unistd.h>

#include "sim_state.h"

namespace platform::sim {

State& state() {
  static State* s = new State();  // lives as long as the process, like a real application
  return *s;
}

void noteWrite(Window* window, Write kind) {
  State& s = state();
  // The log keeps the serial and not the pointer, so an entry stays readable after its window is
  // destroyed.
  s.writes.push_back({kind, window->serial, window->animationBehavior});
  if (s.writeHook) {
    // The hook may replace itself; run a copy.
    auto hook = s.writeHook;
    hook(window, kind);
  }
}

void post(app::Notification name, Window* object) {
  State& s = state();
  const std::uint64_t serial = object ? object->serial : 0;
  std::vector<std::uint64_t> due;
  for (const auto& [token, observer] : s.observers) {
    if (observer.name != name) continue;
    // An application notification has no window and so carries serial 0: observers bound to a
    // window are passed over.
    if (observer.object != 0 && observer.object != serial) continue;
    due.push_back(token);
  }
  // Callbacks may add or remove observers; only those still registered are called.
  for (std::uint64_t token : due) {
    auto it = s.observers.find(token);
    if (it == s.observers.end()) continue;
    // A copy, because the callback may remove its own registration and with it the stored
    // function.
    auto callback = it->second.callback;
    callback(object);
  }
}

void reset() {
  State& s = state();
  // Assigned in place, so references to the state stay valid. The old classes go with it, which is
  // why they are installed again last; the thread that calls this becomes the main thread.
  s = State();
  s.mainThread = std::this_thread::get_id();
  s.frontmost = hostPid();
  installWindowClasses(s);
}

Window* createWindow(const WindowSpec& spec) {
  State& s = state();
  auto window = std::make_unique<Window>();
  window->serial = s.nextSerial++;
  window->number = s.nextNumber++;
  window->cls = classNamed(spec.className);
  // An unknown class name falls back to the plain window class.
  if (window->cls == nullptr) window->cls = classNamed("Window");
  window->title = spec.title;
  window->level = spec.level;
  window->hidesOnDeactivate = spec.hidesOnDeactivate;
  window->orderedIn = spec.orderedIn;
  // Taken even by a window that is not ordered in, so the newest window is in front of its level
  // once shown without a new stamp.
  window->stamp = ++s.frontStamp;
  Window* raw = window.get();
  s.bySerial[raw->serial] = raw;
  s.windows.push_back(std::move(window));
  return raw;
}

void destroyWindow(Window* window) {
  State& s = state();
  // Read before the erase below frees the window. Key, modal, panel and sheet references are
  // cleared by hand, and no notification is posted: closeWindow does that.
  const std::uint64_t serial = window->serial;
  if (s.key == serial) s.key = 0;
  if (s.modal == serial) s.modal = 0;
  if (s.colorPanel == serial) s.colorPanel = 0;
  for (auto& w : s.windows) {
    if (w->sheet == serial) w->sheet = 0;
  }
  s.bySerial.erase(serial);
  std::erase_if(s.windows, [serial](const auto& w) { return w->serial == serial; });
}

void closeWindow(Window* window) {
  const std::uint64_t serial = window->serial;
  post(app::Notification::WindowWillClose, window);
  // An observer may have destroyed it already.
  if (Window* still = app::liveWindow(serial)) destroyWindow(still);
}

void setMinimized(Window* window, bool minimized) {
  State& s = state();
  window->minimized = minimized;
  // Restoring the window later does not make it key again.
  if (minimized && s.key == window->serial) s.key = 0;
}

void setCovered(Window* window, bool covered) { window->covered = covered; }

void setAttachedSheet(Window* window, Window* sheet) { window->sheet = sheet ? sheet->serial : 0; }

void setModalWindow(Window* window) { state().modal = window ? window->serial : 0; }

void makeClass(const std::string& name, const std::string& superclassName) {
  State& s = state();
  auto cls = std::make_unique<ObjectClass>();
  cls->name = name;
  cls->superclass = classNamed(superclassName);
  s.classes[name] = std::move(cls);
}

pid_t hostPid() { return getpid(); }

void activateApplication(pid_t pid) {
  State& s = state();
  s.frontmost = pid;
  const bool host = pid == hostPid();
  // The active notifications go out only on a change, while workspace observers hear of each call:
  // activating another pid twice resigns once but calls them twice. The flag is set before
  // posting, so observers already see the new state.
  if (host && !s.active) {
    s.active = true;
    post(app::Notification::ApplicationDidBecomeActive, nullptr);
  } else if (!host && s.active) {
    s.active = false;
    post(app::Notification::ApplicationDidResignActive, nullptr);
  }
  std::vector<std::uint64_t> due;
  for (const auto& entry : s.workspaceObservers) due.push_back(entry.first);
  for (std::uint64_t token : due) {
    auto it = s.workspaceObservers.find(token);
    if (it == s.workspaceObservers.end()) continue;
    auto callback = it->second;
    callback(pid);
  }
}

void hideApplication(pid_t nextFront) {
  state().hidden = true;
  activateApplication(nextFront);
}

void unhideApplication() { state().hidden = false; }

void addProcess(pid_t pid, const std::string& executablePath) {
  state().processes[pid] = SimProcess{executablePath, true};
}

void endProcess(pid_t pid) {
  auto& processes = state().processes;
  auto it = processes.find(pid);
  if (it == processes.end()) {
    // Recording an unknown pid as ended keeps executablePath from asking the real system about it.
    processes[pid] = SimProcess{"", false};
    return;
  }
  it->second.running = false;
}

void advanceClock(double seconds) {
  State& s = state();
  const double target = s.clock + seconds;
  // Fires one tick at a time, the earliest first, and searches afresh after each, since a tick may
  // add or remove timers. From clock 0, advancing by 1 with intervals 0.5 and 0.75 ticks at 0.5,
  // 0.75 and 1, each tick seeing its own fire time on the clock.
  for (;;) {
    auto due = s.timers.end();
    for (auto it = s.timers.begin(); it != s.timers.end(); ++it) {
      if (it->second.nextFire > target) continue;
      if (due == s.timers.end() || it->second.nextFire < due->second.nextFire) due = it;
    }
    if (due == s.timers.end()) break;
    s.clock = std::max(s.clock, due->second.nextFire);
    // Moved on before the tick, after which the iterator may no longer be valid. Counting from the
    // last fire time makes a long advance deliver each missed tick.
    due->second.nextFire += due->second.interval;
    // The tick may invalidate its own timer.
    auto tick = due->second.tick;
    tick();
  }
  s.clock = target;
}

double clock() { return state().clock; }

std::size_t timerCount() { return state().timers.size(); }
std::size_t observerCount() { return state().observers.size(); }
std::size_t workspaceObserverCount() { return state().workspaceObservers.size(); }

const std::vector<WriteEvent>& writes() { return state().writes; }
void clearWrites() { state().writes.clear(); }
void setWriteHook(std::function<void(Window*, Write)> hook) { state().writeHook = std::move(hook); }

}  // namespace platform::sim
