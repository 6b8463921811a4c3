#pragma once

#include <cstdint>
#include <map>
#include <optional>

#include "connection.h"
#include "main_loop_file_watcher.h"
#include "platform/desktop/main_loop.h"

namespace platform::x11 {

// The one loop of the process, on the main thread. It sleeps in poll on the X connection and on
// the descriptors of the other wake-up sources (watched files and processes, the accessibility
// worker) until a timer is due: a change timer is due an interval after its last call when
// something changed meanwhile, at once when a watched file changed (an answer someone waits on;
// such calls keep 5 ms apart), at the time it asked for, or never. Then it handles every queued
// event and runs what is due.
class X11MainLoop : public desktop::ProgramLoop {
 public:
  explicit X11MainLoop(Connection& connection);
  ~X11MainLoop() override;
  X11MainLoop(const X11MainLoop&) = delete;
  X11MainLoop& operator=(const X11MainLoop&) = delete;

  desktop::TimerHandle addRepeatingTimer(double intervalSeconds, std::function<void()> handler) override;
  desktop::TimerHandle addChangeTimer(double intervalSeconds, std::function<std::optional<double>()> handler) override;
  void cancelTimer(desktop::TimerHandle handle) override;
  desktop::WatchHandle watchFile(const std::string& path) override;
  void unwatchFile(desktop::WatchHandle handle) override;
  int run() override;
  void terminate(int status) override;

  // A descriptor whose readiness wakes the loop; its handler runs on the main thread, must take
  // away what made it ready, and counts as a change. Returns an id for removeDescriptor.
  int addDescriptor(int fd, std::function<void()> onReadable);
  int addWritableDescriptor(int fd, std::function<void()> onWritable) override;
  // Removes a descriptor of either kind.
  void removeDescriptor(int id) override;
  // Something changed that no descriptor announced.
  void noteChange() { ++changes_; }
  // While any hold lasts, change timers run every interval: a source cannot tell of its changes.
  void holdPolling() { ++pollingHolds_; }
  void releasePolling() { --pollingHolds_; }

  // One pass: the queued events, then the due timers, waiting at most maxWaitSeconds for either.
  // Tests and the benchmark drive the loop with it.
  void runOnce(double maxWaitSeconds);
  // Handles the events that wait, and nothing else.
  void dispatchPending();
  bool terminated() const { return terminated_; }

 private:
  struct Timer {
    double interval = 0;
    double due = 0;  // repeating timers
    std::function<void()> handler;
    // Change timers.
    std::function<std::optional<double>()> changeHandler;
    double lastRun = 0;
    std::optional<double> askedAt;
    std::uint64_t changesSeen = 0;
    std::uint64_t fileChangesSeen = 0;
    double lastFileRun = 0;  // the last call that followed a watched file's change
  };
  struct Descriptor {
    int fd;
    short events;  // POLLIN or POLLOUT
    std::function<void()> onReady;
  };
  std::uint64_t changes() const { return connection_.changes() + changes_; }
  bool polling() const { return pollingHolds_ > 0 || !files_.complete(); }
  // When the timer is next due; nothing while it waits for a change.
  std::optional<double> dueAt(const Timer& timer) const;
  void handleEvents();
  void drainQueued();
  void dispatchNext();
  void fireDueTimers();
  void waitForSources(double seconds);

  Connection& connection_;
  FileWatcher files_;
  int filesDescriptor_ = -1;
  std::map<desktop::TimerHandle, Timer> timers_;
  desktop::TimerHandle nextTimer_ = 1;
  std::map<int, Descriptor> descriptors_;
  int nextDescriptor_ = 1;
  std::uint64_t changes_ = 0;
  std::uint64_t fileChanges_ = 0;  // of watched files, counted in changes_ too
  int pollingHolds_ = 0;
  bool terminated_ = false;
  int status_ = 0;
};

}  // namespace platform::x11
