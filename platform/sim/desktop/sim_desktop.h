#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/desktop/desktop.h"
#include "sim_panel.h"

namespace platform::sim {

enum class MouseButton { Left, Right };

// Where a key or click went, for tests that check what reached other applications.
struct DeliveredKey {
  pid_t pid = 0;
  desktop::KeyEvent event;
};
struct DeliveredClick {
  pid_t pid = 0;
  std::int64_t window = 0;
  MouseButton button = MouseButton::Left;
};

// An in-memory desktop: processes, their windows in front-to-back order, a frontmost application,
// a pointer, a keyboard, accessibility, a clock that only moves when told, and the application
// under test (own pid) with its panels, monitors and timers. Deterministic: every handler runs
// inside a call the test makes, and notifications the real desktop posts later are delivered at
// the end of that call.
class SimDesktop : public desktop::WindowList,
                   public desktop::Displays,
                   public desktop::Workspace,
                   public desktop::Pointer,
                   public desktop::ProcessTable,
                   public desktop::Accessibility,
                   public desktop::EventMonitors,
                   public desktop::MainLoop,
                   public desktop::Clock,
                   public desktop::Cursors,
                   public desktop::Panels,
                   public desktop::SystemSettings {
 public:
  explicit SimDesktop(pid_t ownPid = 4242, std::string ownPath = "/opt/vexo/view-picker");
  ~SimDesktop() override;
  SimDesktop(const SimDesktop&) = delete;
  SimDesktop& operator=(const SimDesktop&) = delete;

  // Every service, for the code under test.
  desktop::Desktop services();

  // --- Processes.
  void addProcess(pid_t pid, std::string executablePath);
  // The process exits: its windows vanish and it can no longer be signalled.
  void removeProcess(pid_t pid);
  // Makes executablePath fail for a live process (as for a process of another user).
  void hidePath(pid_t pid);

  // --- Other applications' windows.
  // Adds a window in front of every other window of its layer or lower; a missing number is
  // assigned. Returns the number.
  std::int64_t addWindow(desktop::WindowRecord record);
  // Adds a window behind every other window.
  std::int64_t addWindowAtBack(desktop::WindowRecord record);
  void removeWindow(std::int64_t number);
  void raiseWindow(std::int64_t number);
  // The stored record, to change any attribute in place.
  desktop::WindowRecord& window(std::int64_t number);
  bool hasWindow(std::int64_t number) const;
  // Clicks pass through the window to whatever lies behind it (as through a software cursor).
  void setClickThrough(std::int64_t number) { clickThrough_.insert(number); }

  // --- Displays.
  void setScreens(std::vector<desktop::Screen> screens, std::uint32_t mainDisplay, desktop::Rect mainBounds);

  // --- Front, pointer, keyboard and mouse.
  // The application comes in front (as when the user clicks it); the activation is announced.
  void bringToFront(pid_t pid);
  // The front changes without the activation being announced, as when a window system reports a
  // focus change late or not at all.
  void setFrontmostSilently(pid_t pid) { frontmost_ = pid; }
  // Moves the pointer to a point in top-left global coordinates.
  void movePointer(desktop::Point topLeft);
  desktop::Point pointerTopLeft() const;
  void pressKey(const desktop::KeyEvent& event);
  void pressKey(std::string characters, desktop::Modifier modifiers = desktop::Modifier::None,
                desktop::KeyRepeat repeat = desktop::KeyRepeat::No);
  // A click at a point in top-left global coordinates, hit-tested against the window order.
  void click(desktop::Point topLeft, MouseButton button = MouseButton::Left);
  const std::vector<DeliveredKey>& deliveredKeys() const { return deliveredKeys_; }
  const std::vector<DeliveredClick>& deliveredClicks() const { return deliveredClicks_; }

  // --- Accessibility.
  void setTrusted(bool trusted) { trusted_ = trusted; }
  // The desktop cannot watch other applications' keys and clicks (no system-wide monitors start).
  void setGlobalMonitorsAvailable(bool available) { globalMonitorsAvailable_ = available; }
  void setFocusedElement(pid_t pid, desktop::FocusedElement element);

  // --- Time.
  // Moves the clock forward, firing every timer that falls due, in order.
  void advance(double seconds);
  // Change timers are called only after a change (a delivery to the application, noteChange) and
  // at the time they asked for, as a loop that waits for events calls them; by default they run
  // every interval.
  void setChangeTimersWaitForChanges(bool wait) { changeTimersWait_ = wait; }
  void noteChange() { ++changes_; }
  // The files the application watches now.
  std::vector<std::string> watchedFiles() const;
  void setWallOffset(double secondsSince1970AtBoot) { wallOffset_ = secondsSince1970AtBoot; }

  // --- Resources and the application under test.
  void removeResource(const std::string& name) { resources_.erase(name); }
  // The cursor on screen: "arrow" or the resource name of a loaded cursor.
  std::string currentCursor() const;
  bool terminated() const { return terminated_; }
  int terminationStatus() const { return terminationStatus_; }
  std::size_t timerCount() const { return timers_.size(); }
  std::size_t globalKeyMonitorCount() const { return globalKey_.size(); }
  std::size_t localKeyMonitorCount() const { return localKey_.size(); }
  std::size_t rightMouseMonitorCount() const { return rightMouse_.size(); }
  bool observesActivation() const { return static_cast<bool>(activationHandler_); }
  // The application's panels that exist now (created and not yet destroyed), oldest first.
  const std::vector<SimPanel*>& panels() const { return panels_; }
  // Number of times activate was called for pid (by the code under test).
  int activations(pid_t pid) const;

  // --- Settings and file viewer.
  void setSettingsOpenable(bool openable) { settingsOpenable_ = openable; }
  int settingsOpened() const { return settingsOpened_; }
  const std::vector<std::string>& revealedPaths() const { return revealed_; }

  // --- Services (called by the code under test).
  std::vector<desktop::WindowRecord> windows(desktop::WindowListScope scope) override;
  std::uint32_t mainDisplayId() override { return mainDisplay_; }
  desktop::Rect displayBounds(std::uint32_t displayId) override;
  std::vector<desktop::Screen> screens() override { return screens_; }
  std::optional<pid_t> frontmostPid() override { return frontmost_; }
  bool activate(pid_t pid) override;
  void activateSelf() override;
  pid_t ownPid() override { return ownPid_; }
  void observeApplicationActivated(ActivationHandler handler) override { activationHandler_ = std::move(handler); }
  desktop::Point location() override { return pointer_; }
  std::optional<std::string> executablePath(pid_t pid) override;
  bool canSignal(pid_t pid) override;
  bool isTrusted() override { return trusted_; }
  desktop::FocusedElement focusedElement(pid_t pid) override;
  desktop::MonitorHandle addLocalKeyDownMonitor(std::function<desktop::KeyDisposition(const desktop::KeyEvent&)> handler) override;
  std::optional<desktop::MonitorHandle> addGlobalKeyDownMonitor(std::function<void(const desktop::KeyEvent&)> handler) override;
  std::optional<desktop::MonitorHandle> addGlobalRightMouseDownMonitor(std::function<void()> handler) override;
  void removeMonitor(desktop::MonitorHandle handle) override;
  desktop::TimerHandle addRepeatingTimer(double intervalSeconds, std::function<void()> handler) override;
  desktop::TimerHandle addChangeTimer(double intervalSeconds, std::function<std::optional<double>()> handler) override;
  void cancelTimer(desktop::TimerHandle handle) override;
  desktop::WatchHandle watchFile(const std::string& path) override;
  void unwatchFile(desktop::WatchHandle handle) override { watchedFiles_.erase(handle); }
  std::unique_ptr<desktop::ProcessWatch> watch(pid_t pid) override;
  int run() override { return terminationStatus_; }
  void terminate(int status) override;
  double uptime() override { return static_cast<double>(nowMicros_) / 1e6; }
  double wallTime() override { return wallOffset_ + uptime(); }
  std::optional<desktop::CursorHandle> load(std::string_view resourceName, double size, desktop::Point hotSpot) override;
  void set(desktop::CursorHandle cursor) override;
  void setArrow() override { cursor_ = 0; }
  std::unique_ptr<desktop::Panel> create(desktop::PanelStyle style, desktop::Rect frame, desktop::PanelView& view) override;
  bool openAccessibilitySettings() override;
  bool revealInFileViewer(const std::string& path) override;

  // --- Used by SimPanel.
  void panelDestroyed(SimPanel* panel);
  void panelOrderedFront(SimPanel* panel);
  void panelMadeKey(SimPanel* panel);
  void panelLeftScreen(SimPanel* panel);
  std::uint64_t nextFrontOrder() { return ++frontOrder_; }

 private:
  struct Timer {
    std::int64_t interval = 0;
    std::int64_t due = 0;
    std::function<void()> handler;
    // A change timer's handler, the time it asked for and the changes it has seen.
    std::function<std::optional<double>()> changeHandler;
    std::optional<double> askedAt;
    std::uint64_t changesSeen = 0;
  };
  bool changeTimerDue(const Timer& timer) const;
  struct LoadedCursor {
    std::string name;
    double size = 0;
    desktop::Point hotSpot;
  };

  // Runs one delivery from the desktop to the application, then what the real desktop would do
  // after it returns to its loop: queued notifications and redraws.
  void dispatch(const std::function<void()>& action);
  void announceActivation(pid_t pid);
  desktop::WindowRecord panelRecord(SimPanel* panel) const;
  SimPanel* panelUnderPointer(desktop::Point topLeft, bool mustTakeMouse);
  void updatePointerTracking();
  desktop::Point toTopLeft(desktop::Point bottomLeft) const;
  double mainTop() const;

  pid_t ownPid_;
  std::map<pid_t, std::string> processes_;
  // Counts the processes started under each id, so that a watch tells a reused id from its own.
  std::map<pid_t, std::uint64_t> generations_;
  bool changeTimersWait_ = false;
  bool firingTimer_ = false;
  std::uint64_t changes_ = 0;
  std::map<desktop::WatchHandle, std::string> watchedFiles_;
  std::set<pid_t> hiddenPaths_;
  std::set<std::int64_t> clickThrough_;
  std::vector<desktop::WindowRecord> windows_;  // front to back
  std::int64_t nextWindowNumber_ = 100;
  std::vector<desktop::Screen> screens_;
  std::uint32_t mainDisplay_ = 1;
  desktop::Rect mainBounds_;
  std::optional<pid_t> frontmost_;
  desktop::Point pointer_;  // bottom-left global
  bool trusted_ = true;
  bool globalMonitorsAvailable_ = true;
  std::map<pid_t, desktop::FocusedElement> focus_;
  std::int64_t nowMicros_ = 1'000'000'000;  // the machine has been up a while
  double wallOffset_ = 1'700'000'000;
  std::set<std::string> resources_{"eyedropper", "paint_bucket_blue"};
  std::map<desktop::CursorHandle, LoadedCursor> cursors_;
  desktop::CursorHandle cursor_ = 0;  // 0: the arrow
  desktop::CursorHandle nextCursor_ = 1;
  std::uint64_t nextHandle_ = 1;
  std::map<desktop::MonitorHandle, std::function<desktop::KeyDisposition(const desktop::KeyEvent&)>> localKey_;
  std::map<desktop::MonitorHandle, std::function<void(const desktop::KeyEvent&)>> globalKey_;
  std::map<desktop::MonitorHandle, std::function<void()>> rightMouse_;
  std::map<desktop::TimerHandle, Timer> timers_;
  ActivationHandler activationHandler_;
  std::vector<pid_t> pendingActivations_;
  std::map<pid_t, int> activationCounts_;
  bool terminated_ = false;
  int terminationStatus_ = 0;
  int dispatchDepth_ = 0;
  std::vector<SimPanel*> panels_;
  std::uint64_t frontOrder_ = 0;
  SimPanel* keyPanel_ = nullptr;
  SimPanel* trackedPanel_ = nullptr;  // the panel the pointer is in, for entered/exited
  bool insideCursorRect_ = false;
  bool settingsOpenable_ = true;
  int settingsOpened_ = 0;
  std::vector<std::string> revealed_;
  std::vector<DeliveredKey> deliveredKeys_;
  std::vector<DeliveredClick> deliveredClicks_;
};

}  // namespace platform::sim
