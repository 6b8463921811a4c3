/*
 * Simulates a whole desktop in memory, on a clock that moves only when told to. One object serves
 * as every service handed out by services(), so they share the same processes, windows, panels,
 * timers and cursors. Input and timer calls run through dispatch, which afterwards delivers queued
 * activations, redraws panels and updates pointer tracking. Window records and incoming pointer
 * positions measure y down from the top of the main screen, while panel frames and the stored
 * pointer measure it upwards, so the two are converted wherever they meet.
 */
#include "sim_desktop.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace platform::sim {

using desktop::FocusedElement;
using desktop::KeyDisposition;
using desktop::KeyEvent;
using desktop::MouseEvents;
using desktop::Point;
using desktop::Rect;
using desktop::WindowListScope;
using desktop::WindowRecord;

namespace {

// Error codes of the accessibility interface the system was designed for.
constexpr int kAccessibilityDisabled = -25211;
constexpr int kCannotComplete = -25204;
constexpr int kNoValue = -25212;

// Whole microseconds keep repeated timer intervals from drifting. Rounding matters because a
// product just below a whole number would lose a microsecond if truncated.
std::int64_t toMicros(double seconds) { return static_cast<std::int64_t>(std::llround(seconds * 1e6)); }

}  // namespace

SimDesktop::SimDesktop(pid_t ownPid, std::string ownPath) : ownPid_(ownPid) {
  processes_[ownPid] = std::move(ownPath);
  screens_ = {desktop::Screen{Rect{0, 0, 1440, 900}, 1}};
  mainDisplay_ = 1;
  mainBounds_ = Rect{0, 0, 1440, 900};
}

SimDesktop::~SimDesktop() = default;

desktop::Desktop SimDesktop::services() {
  return desktop::Desktop{*this, *this, *this, *this, *this, *this, *this, *this, *this, *this, *this, *this};
}

void SimDesktop::addProcess(pid_t pid, std::string executablePath) {
  processes_[pid] = std::move(executablePath);
  // Each addition gets a new generation, so a watch can tell a reused pid from the process it
  // began with.
  ++generations_[pid];
}

namespace {

// Reports a process as ended when its pid is gone or has been added again: a watch begun at
// generation 1 ends once the pid reappears as generation 2. It refers to the desktop's own maps
// and must not outlive the desktop.
class SimProcessWatch : public desktop::ProcessWatch {
 public:
  SimProcessWatch(const std::map<pid_t, std::string>& processes, const std::map<pid_t, std::uint64_t>& generations,
                  pid_t pid)
      : processes_(processes), generations_(generations), pid_(pid) {
    auto it = generations_.find(pid);
    // A removed pid keeps its generation entry, so the process table is checked as well. Otherwise
    // a watch on a dead pid would record a real generation.
    if (it != generations_.end() && processes_.contains(pid)) generation_ = it->second;
  }
  bool ended() override {
    auto it = generations_.find(pid_);
    return !processes_.contains(pid_) || it == generations_.end() || it->second != generation_;
  }

 private:
  const std::map<pid_t, std::string>& processes_;
  const std::map<pid_t, std::uint64_t>& generations_;
  pid_t pid_;
  std::uint64_t generation_ = 0;  // 0: no such process when the watch began
};

}  // namespace

std::unique_ptr<desktop::ProcessWatch> SimDesktop::watch(pid_t pid) {
  return std::make_unique<SimProcessWatch>(processes_, generations_, pid);
}

desktop::WatchHandle SimDesktop::watchFile(const std::string& path) {
  desktop::WatchHandle handle = nextHandle_++;
  watchedFiles_[handle] = path;
  return handle;
}

std::vector<std::string> SimDesktop::watchedFiles() const {
  std::vector<std::string> paths;
  for (const auto& [handle, path] : watchedFiles_) paths.push_back(path);
  return paths;
}

// The generation entry is left in place, so adding the pid again continues the count. Losing the
// front this way queues no activation.
void SimDesktop::removeProcess(pid_t pid) {
  processes_.erase(pid);
  std::erase_if(windows_, [pid](const WindowRecord& w) { return w.ownerPid == pid; });
  if (frontmost_ == pid) frontmost_.reset();
}

void SimDesktop::hidePath(pid_t pid) { hiddenPaths_.insert(pid); }

// Inserts before the first window whose layer is not higher, so the new one leads its own layer.
// With layers 3, 0, 0 in the list, a new window at layer 0 goes second and one at layer 3 goes
// first. A missing layer counts as 0.
std::int64_t SimDesktop::addWindow(WindowRecord record) {
  if (!record.number) record.number = nextWindowNumber_++;
  int layer = record.layer.value_or(0);
  auto at = std::find_if(windows_.begin(), windows_.end(),
                         [layer](const WindowRecord& w) { return w.layer.value_or(0) <= layer; });
  windows_.insert(at, record);
  return *record.number;
}

// Appends whatever the layer, so a window with a high layer can be put behind lower ones.
std::int64_t SimDesktop::addWindowAtBack(WindowRecord record) {
  if (!record.number) record.number = nextWindowNumber_++;
  windows_.push_back(record);
  return *record.number;
}

void SimDesktop::removeWindow(std::int64_t number) {
  std::erase_if(windows_, [number](const WindowRecord& w) { return w.number == number; });
}

void SimDesktop::raiseWindow(std::int64_t number) {
  auto it = std::find_if(windows_.begin(), windows_.end(), [number](const WindowRecord& w) { return w.number == number; });
  if (it == windows_.end()) return;
  // Copied before the erase, which destroys the original. Since the record keeps its number,
  // addWindow puts it back under the same identity, in front of its own layer only.
  WindowRecord record = *it;
  windows_.erase(it);
  addWindow(record);
}

// Returns the stored record itself, so edits show in the next listing. An unknown number throws,
// unlike removeWindow and raiseWindow, which do nothing.
WindowRecord& SimDesktop::window(std::int64_t number) {
  for (WindowRecord& w : windows_) {
    if (w.number == number) return w;
  }
  throw std::out_of_range("no simulated window with that number");
}

bool SimDesktop::hasWindow(std::int64_t number) const {
  return std::any_of(windows_.begin(), windows_.end(), [number](const WindowRecord& w) { return w.number == number; });
}

void SimDesktop::setScreens(std::vector<desktop::Screen> screens, std::uint32_t mainDisplay, Rect mainBounds) {
  screens_ = std::move(screens);
  mainDisplay_ = mainDisplay;
  mainBounds_ = mainBounds;
}

// Top edge of the main screen in upward coordinates, or 0 when the main display is not among the
// screens.
double SimDesktop::mainTop() const {
  for (const desktop::Screen& s : screens_) {
    if (s.displayNumber == mainDisplay_) return s.frame.y + s.frame.height;
  }
  return 0;
}

// With the main screen's top at 900, a point 100 above the bottom becomes 800 below the top.
Point SimDesktop::toTopLeft(Point bottomLeft) const { return Point{bottomLeft.x, mainTop() - bottomLeft.y}; }

Point SimDesktop::pointerTopLeft() const { return toTopLeft(pointer_); }

Rect SimDesktop::displayBounds(std::uint32_t displayId) {
  if (displayId != mainDisplay_) return Rect{};
  return mainBounds_;
}

WindowRecord SimDesktop::panelRecord(SimPanel* panel) const {
  WindowRecord record;
  record.number = panel->number();
  record.ownerPid = ownPid_;
  record.layer = panel->level();
  Rect frame = panel->frame();
  // The record needs the panel's top edge, not its origin: a frame at y 100 with height 200 under
  // a top of 900 gives 900 - 300 = 600.
  record.bounds = Rect{frame.x, mainTop() - (frame.y + frame.height), frame.width, frame.height};
  record.alpha = panel->alpha();
  if (!panel->title().empty()) record.name = panel->title();
  record.onScreen = panel->isVisible();
  return record;
}

std::vector<WindowRecord> SimDesktop::windows(WindowListScope scope) {
  std::vector<SimPanel*> own;
  for (SimPanel* panel : panels_) {
    if (panel->closed()) continue;
    if (scope == WindowListScope::OnScreenWithoutDesktop && !panel->isVisible()) continue;
    own.push_back(panel);
  }
  // Highest level first, then most recently fronted, which gives the panels the front-to-back
  // order that the merge below depends on.
  std::sort(own.begin(), own.end(), [](SimPanel* a, SimPanel* b) {
    if (a->level() != b->level()) return a->level() > b->level();
    return a->frontOrder() > b->frontOrder();
  });
  std::vector<WindowRecord> list;
  list.reserve(windows_.size() + own.size());
  // Merges the panels into the other windows. A panel goes in before the first window of a
  // strictly lower layer, so at equal levels it comes after the other windows: a panel at level 3
  // among layers 3 and 0 lands between them.
  std::size_t next = 0;
  for (const WindowRecord& w : windows_) {
    // A record that does not say whether it is on screen is left out of the on-screen list.
    if (scope == WindowListScope::OnScreenWithoutDesktop && !w.onScreen.value_or(false)) continue;
    while (next < own.size() && own[next]->level() > w.layer.value_or(0)) list.push_back(panelRecord(own[next++]));
    list.push_back(w);
  }
  while (next < own.size()) list.push_back(panelRecord(own[next++]));
  return list;
}

// Only queues the pid. The handler hears of it when the outermost dispatch settles, so an
// activation made outside any dispatch waits for the next one.
void SimDesktop::announceActivation(pid_t pid) {
  pendingActivations_.push_back(pid);
}

// The attempt is counted even when the pid is unknown and the call fails. Activating another
// process takes key status from the current panel, while activating this one leaves it alone.
bool SimDesktop::activate(pid_t pid) {
  ++activationCounts_[pid];
  if (!processes_.contains(pid)) return false;
  if (pid == ownPid_) {
    activateSelf();
    return true;
  }
  if (keyPanel_) keyPanel_->clearKey();
  keyPanel_ = nullptr;
  if (frontmost_ != pid) {
    frontmost_ = pid;
    announceActivation(pid);
  }
  return true;
}

void SimDesktop::activateSelf() {
  if (frontmost_ == ownPid_) return;
  frontmost_ = ownPid_;
  announceActivation(ownPid_);
}

int SimDesktop::activations(pid_t pid) const {
  auto it = activationCounts_.find(pid);
  return it == activationCounts_.end() ? 0 : it->second;
}

// Models a switch made by the user: it adds nothing to the activation counts, does not require a
// known process, and runs through dispatch so that the announcement is delivered as the call
// settles.
void SimDesktop::bringToFront(pid_t pid) {
  dispatch([this, pid] {
    if (frontmost_ == pid) return;
    if (keyPanel_) keyPanel_->clearKey();
    keyPanel_ = nullptr;
    frontmost_ = pid;
    announceActivation(pid);
  });
}

// A hidden path reads the same as a missing process here, yet canSignal still answers true for it.
std::optional<std::string> SimDesktop::executablePath(pid_t pid) {
  auto it = processes_.find(pid);
  if (it == processes_.end() || hiddenPaths_.contains(pid)) return std::nullopt;
  return it->second;
}

bool SimDesktop::canSignal(pid_t pid) { return pid > 0 && processes_.contains(pid); }

void SimDesktop::setFocusedElement(pid_t pid, FocusedElement element) { focus_[pid] = std::move(element); }

// The checks run in a fixed order: without trust even an unknown pid reports that accessibility is
// disabled, and a known process without a focus entry reports that there is no value.
FocusedElement SimDesktop::focusedElement(pid_t pid) {
  if (!trusted_) return FocusedElement{kAccessibilityDisabled, false, std::nullopt, std::nullopt};
  if (!processes_.contains(pid)) return FocusedElement{kCannotComplete, false, std::nullopt, std::nullopt};
  auto it = focus_.find(pid);
  if (it == focus_.end()) return FocusedElement{kNoValue, false, std::nullopt, std::nullopt};
  return it->second;
}

desktop::MonitorHandle SimDesktop::addLocalKeyDownMonitor(std::function<KeyDisposition(const KeyEvent&)> handler) {
  desktop::MonitorHandle handle = nextHandle_++;
  localKey_[handle] = std::move(handler);
  return handle;
}

std::optional<desktop::MonitorHandle> SimDesktop::addGlobalKeyDownMonitor(std::function<void(const KeyEvent&)> handler) {
  if (!globalMonitorsAvailable_) return std::nullopt;
  desktop::MonitorHandle handle = nextHandle_++;
  globalKey_[handle] = std::move(handler);
  return handle;
}

std::optional<desktop::MonitorHandle> SimDesktop::addGlobalRightMouseDownMonitor(std::function<void()> handler) {
  if (!globalMonitorsAvailable_) return std::nullopt;
  desktop::MonitorHandle handle = nextHandle_++;
  rightMouse_[handle] = std::move(handler);
  return handle;
}

// Every kind of monitor draws its handle from the same counter, so a handle matches at most one of
// these maps and the other erases do nothing.
void SimDesktop::removeMonitor(desktop::MonitorHandle handle) {
  localKey_.erase(handle);
  globalKey_.erase(handle);
  rightMouse_.erase(handle);
}

desktop::TimerHandle SimDesktop::addRepeatingTimer(double intervalSeconds, std::function<void()> handler) {
  desktop::TimerHandle handle = nextHandle_++;
  // At least one microsecond, because a zero interval would leave the timer due at the same
  // instant forever and advance would never finish.
  std::int64_t interval = std::max<std::int64_t>(1, toMicros(intervalSeconds));
  Timer timer;
  timer.interval = interval;
  timer.due = nowMicros_ + interval;
  timer.handler = std::move(handler);
  timers_[handle] = std::move(timer);
  return handle;
}

desktop::TimerHandle SimDesktop::addChangeTimer(double intervalSeconds, std::function<std::optional<double>()> handler) {
  // Borrows the scheduling of a plain timer. The null handler is not reached, as advance looks for
  // changeHandler first.
  desktop::TimerHandle handle = addRepeatingTimer(intervalSeconds, nullptr);
  Timer& timer = timers_[handle];
  timer.changeHandler = std::move(handler);
  // The first call comes an interval from now, as every loop makes it.
  timer.changesSeen = changes_ - 1;
  return handle;
}

// A change timer's tick is skipped unless waiting is switched off, something changed since its
// last call, or the time its handler last asked for has come. That time is absolute on this clock:
// asking for 2.5 makes the tick at 2500000 microseconds due.
bool SimDesktop::changeTimerDue(const Timer& timer) const {
  if (!changeTimersWait_ || timer.changesSeen != changes_) return true;
  return timer.askedAt && *timer.askedAt <= static_cast<double>(nowMicros_) / 1e6;
}

void SimDesktop::cancelTimer(desktop::TimerHandle handle) { timers_.erase(handle); }

void SimDesktop::terminate(int status) {
  if (terminated_) return;
  terminated_ = true;
  terminationStatus_ = status;
}

void SimDesktop::advance(double seconds) {
  std::int64_t until = nowMicros_ + std::max<std::int64_t>(0, toMicros(seconds));
  while (!terminated_) {
    auto next = timers_.end();
    // Searched afresh on each pass, since a handler may add or cancel timers. With intervals of
    // 0.2 and 0.3, advancing 0.6 from the start fires at 0.2, 0.3, 0.4 and then twice at 0.6.
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
      if (it->second.due > until) continue;
      if (next == timers_.end() || it->second.due < next->second.due) next = it;
    }
    if (next == timers_.end()) break;
    nowMicros_ = next->second.due;
    // Rescheduled before the handler runs, because the handler may cancel this timer and leave the
    // iterator invalid. Counting from the due time keeps the ticks evenly spaced.
    next->second.due += next->second.interval;
    if (next->second.changeHandler) {
      if (!changeTimerDue(next->second)) continue;
      desktop::TimerHandle handle = next->first;
      next->second.changesSeen = changes_;
      // Called through a copy, so a handler that cancels its own timer does not destroy the
      // function it is running in.
      std::function<std::optional<double>()> handler = next->second.changeHandler;
      // Tells dispatch not to count this as a change; otherwise each timer tick would make the
      // waiting change timers due.
      firingTimer_ = true;
      dispatch([this, handle, handler] {
        std::optional<double> asked = handler();
        // Looked up again by handle, since the handler may have cancelled the timer.
        auto timer = timers_.find(handle);
        if (timer != timers_.end()) timer->second.askedAt = asked;
      });
      firingTimer_ = false;
      continue;
    }
    std::function<void()> handler = next->second.handler;
    firingTimer_ = true;
    dispatch(handler);
    firingTimer_ = false;
  }
  nowMicros_ = until;
}

std::optional<desktop::CursorHandle> SimDesktop::load(std::string_view resourceName, double size, Point hotSpot) {
  if (!resources_.contains(std::string(resourceName))) return std::nullopt;
  desktop::CursorHandle handle = nextCursor_++;
  cursors_[handle] = LoadedCursor{std::string(resourceName), size, hotSpot};
  return handle;
}

void SimDesktop::set(desktop::CursorHandle cursor) {
  if (!cursors_.contains(cursor)) return;
  cursor_ = cursor;
}

// A handle without a loaded cursor reads as the arrow, which is why other methods set the cursor
// to 0 to restore it.
std::string SimDesktop::currentCursor() const {
  auto it = cursors_.find(cursor_);
  return it == cursors_.end() ? std::string("arrow") : it->second.name;
}

std::unique_ptr<desktop::Panel> SimDesktop::create(desktop::PanelStyle style, Rect frame, desktop::PanelView& view) {
  auto panel = std::make_unique<SimPanel>(*this, style, frame, view, nextWindowNumber_++);
  // The caller owns the panel and this list only points to it, so panelDestroyed must run before
  // the panel's memory goes.
  panels_.push_back(panel.get());
  return panel;
}

bool SimDesktop::openAccessibilitySettings() {
  if (!settingsOpenable_) return false;
  ++settingsOpened_;
  return true;
}

bool SimDesktop::revealInFileViewer(const std::string& path) {
  revealed_.push_back(path);
  return true;
}

void SimDesktop::panelDestroyed(SimPanel* panel) {
  // Has to come before trackedPanel_ is cleared, since it acts only on the tracked panel and would
  // otherwise leave that panel's cursor showing.
  panelLeftScreen(panel);
  if (keyPanel_ == panel) keyPanel_ = nullptr;
  if (trackedPanel_ == panel) trackedPanel_ = nullptr;
  std::erase(panels_, panel);
}

void SimDesktop::panelOrderedFront(SimPanel*) {}

void SimDesktop::panelMadeKey(SimPanel* panel) {
  if (keyPanel_ && keyPanel_ != panel) keyPanel_->clearKey();
  keyPanel_ = panel;
}

void SimDesktop::panelLeftScreen(SimPanel* panel) {
  // The pointer leaves the cursor rectangles of a panel that goes away, so the desktop puts the
  // arrow back, as it does whenever the pointer leaves a cursor rectangle.
  if (trackedPanel_ != panel) return;
  if (insideCursorRect_) {
    insideCursorRect_ = false;
    cursor_ = 0;
  }
  // A panel still on screen stays tracked, so the next update does not report the pointer as
  // entering again. One that is gone is forgotten without a mouseExited call.
  if (!panel->isVisible()) trackedPanel_ = nullptr;
}

// The frontmost window at the point decides: another process's window hides any panel beneath it
// and gives null. With mustTakeMouse, a panel that ignores the mouse is passed over and the search
// goes on below.
SimPanel* SimDesktop::panelUnderPointer(Point topLeft, bool mustTakeMouse) {
  for (const WindowRecord& w : windows(WindowListScope::OnScreenWithoutDesktop)) {
    if (!w.bounds || !w.bounds->contains(topLeft)) continue;
    if (w.ownerPid != ownPid_) return nullptr;
    for (SimPanel* panel : panels_) {
      if (panel->number() != w.number) continue;
      if (mustTakeMouse && panel->mouseEvents() == MouseEvents::Ignored) break;
      return panel;
    }
  }
  return nullptr;
}

void SimDesktop::movePointer(Point topLeft) {
  dispatch([this, topLeft] { pointer_ = Point{topLeft.x, mainTop() - topLeft.y}; });
}

void SimDesktop::updatePointerTracking() {
  Point at = pointerTopLeft();
  SimPanel* panel = panelUnderPointer(at, true);
  // A panel without tracking areas hears nothing of the pointer, so it counts as no panel at all.
  if (panel && panel->trackingAreas().empty()) panel = nullptr;
  Point inView;
  if (panel) {
    Rect frame = panel->frame();
    // Relative to the panel's lower left corner: a pointer at (110, 250) over a frame at (100,
    // 200) becomes (10, 50).
    inView = Point{pointer_.x - frame.x, pointer_.y - frame.y};
  }
  bool inside = false;
  desktop::CursorHandle rectCursor = 0;
  if (panel) {
    for (const desktop::CursorRect& r : panel->cursorRects()) {
      if (!r.rect.contains(inView)) continue;
      inside = true;
      rectCursor = r.cursor;
      break;
    }
  }
  // The cursor changes only on the way in or out. Moving straight from one rectangle to another
  // keeps the current cursor, and so does a view setting its own while the pointer is inside.
  if (inside && !insideCursorRect_) cursor_ = cursors_.contains(rectCursor) ? rectCursor : cursor_;
  if (!inside && insideCursorRect_) cursor_ = 0;
  insideCursorRect_ = inside;

  if (panel != trackedPanel_) {
    SimPanel* left = trackedPanel_;
    // Stored before the callbacks run, so a panel that closes during one is compared with the new
    // tracking state.
    trackedPanel_ = panel;
    if (left) left->view().mouseExited();
    if (panel) {
      panel->view().mouseEntered();
      panel->view().cursorUpdate();
    }
    return;
  }
  // Runs whenever a dispatch settles with the same panel under the pointer, so key presses and
  // timers lead to this call too, not just movement.
  if (panel && panel->mouseMovedEvents() == desktop::MouseMovedEvents::Accepted) panel->view().mouseMoved();
}

void SimDesktop::pressKey(std::string characters, desktop::Modifier modifiers, desktop::KeyRepeat repeat) {
  pressKey(KeyEvent{std::move(characters), modifiers, repeat});
}

void SimDesktop::pressKey(const KeyEvent& event) {
  dispatch([this, event] {
    if (frontmost_ == ownPid_) {
      // Iterates over a copy because handlers may add or remove monitors. One removed meanwhile is
      // skipped by the lookup, and one added waits for the next key.
      auto monitors = localKey_;
      for (auto& [handle, handler] : monitors) {
        if (terminated_) return;
        if (!localKey_.contains(handle)) continue;
        // Only a local monitor can withhold a key. The global monitors below merely watch, and the
        // key is delivered after them unless one terminates the application.
        if (handler(event) == KeyDisposition::Swallow) return;
      }
      deliveredKeys_.push_back(DeliveredKey{ownPid_, event});
      return;
    }
    auto monitors = globalKey_;
    for (auto& [handle, handler] : monitors) {
      if (terminated_) return;
      if (globalKey_.contains(handle)) handler(event);
    }
    deliveredKeys_.push_back(DeliveredKey{frontmost_.value_or(0), event});
  });
}

void SimDesktop::click(Point topLeft, MouseButton button) {
  dispatch([this, topLeft, button] {
    pointer_ = Point{topLeft.x, mainTop() - topLeft.y};
    // The list is a snapshot taken front to back, so handlers can change the windows while the
    // click is being delivered.
    for (const WindowRecord& w : windows(WindowListScope::OnScreenWithoutDesktop)) {
      if (!w.bounds || !w.bounds->contains(topLeft)) continue;
      if (w.ownerPid == ownPid_) {
        SimPanel* panel = nullptr;
        for (SimPanel* p : panels_) {
          if (p->number() == w.number) panel = p;
        }
        // The click falls through to whatever lies beneath the panel.
        if (!panel || panel->mouseEvents() == MouseEvents::Ignored) continue;
        Rect frame = panel->frame();
        Point inView{pointer_.x - frame.x, pointer_.y - frame.y};
        if (button == MouseButton::Left) {
          panel->view().mouseDown(inView);
        } else {
          panel->view().rightMouseDown(inView);
        }
        return;
      }
      if (clickThrough_.contains(w.number.value_or(0))) continue;
      deliveredClicks_.push_back(DeliveredClick{w.ownerPid.value_or(0), w.number.value_or(0), button});
      // A right click reaches the monitors but leaves the frontmost process as it was; only a left
      // click goes on to activate the owner.
      if (button == MouseButton::Right) {
        auto monitors = rightMouse_;
        for (auto& [handle, handler] : monitors) {
          if (!terminated_ && rightMouse_.contains(handle)) handler();
        }
        return;
      }
      pid_t owner = w.ownerPid.value_or(0);
      if (processes_.contains(owner) && frontmost_ != owner) {
        if (keyPanel_) keyPanel_->clearKey();
        keyPanel_ = nullptr;
        frontmost_ = owner;
        announceActivation(owner);
      }
      return;
    }
    // The desktop itself: nothing takes the click, but monitors still see it.
    deliveredClicks_.push_back(DeliveredClick{0, 0, button});
    if (button != MouseButton::Right) return;
    auto monitors = rightMouse_;
    for (auto& [handle, handler] : monitors) {
      if (!terminated_ && rightMouse_.contains(handle)) handler();
    }
  });
}

void SimDesktop::dispatch(const std::function<void()>& action) {
  if (terminated_) return;
  // Every delivery but a timer's own comes from an event, which a loop hears of.
  if (!firingTimer_) ++changes_;
  // The depth marks nested calls: an action that dispatches again runs at once, and the settling
  // below is left to the outermost call.
  ++dispatchDepth_;
  action();
  --dispatchDepth_;
  if (dispatchDepth_ > 0) return;
  // What the real loop does once the handler returns: deliver queued notifications, redraw,
  // and let the panels under the pointer see that the pointer is there.
  for (int round = 0; round < 100 && !terminated_; ++round) {
    std::vector<pid_t> pending;
    // Swapped out first, so activations queued by the handlers wait for the next round instead of
    // growing the list being walked.
    pending.swap(pendingActivations_);
    ++dispatchDepth_;
    for (pid_t pid : pending) {
      if (activationHandler_ && !terminated_) activationHandler_(pid);
    }
    for (SimPanel* panel : std::vector<SimPanel*>(panels_)) panel->displayIfNeeded();
    if (!terminated_) updatePointerTracking();
    // Drawn a second time because the pointer callbacks may have asked for a redraw.
    for (SimPanel* panel : std::vector<SimPanel*>(panels_)) panel->displayIfNeeded();
    --dispatchDepth_;
    if (pendingActivations_.empty()) break;
  }
}

}  // namespace platform::sim
