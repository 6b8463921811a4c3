#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace platform::desktop {

using TimerHandle = std::uint64_t;
using WatchHandle = std::uint64_t;

// The application's one event loop, on the main thread.
class MainLoop {
 public:
  virtual ~MainLoop() = default;
  // Calls the handler every interval seconds, first one interval from now, also while menus or
  // drags run their own loops.
  virtual TimerHandle addRepeatingTimer(double intervalSeconds, std::function<void()> handler) = 0;
  // Calls the handler at most once per interval, and only when it may have something to do:
  // within one interval of a change that the loop is told of (an event of the window server, a
  // watched file or process, a new answer of the accessibility service), and at the uptime that
  // the handler's last call returned (nothing: no time of its own). A watched file is written by
  // the other side with an answer that someone waits on: a loop may call the handler on its change
  // sooner than an interval after the last call, though such calls keep 5 ms apart. A loop
  // that cannot tell whether anything changed calls it every interval, which the handler must
  // always allow.
  virtual TimerHandle addChangeTimer(double intervalSeconds, std::function<std::optional<double>()> handler) = 0;
  virtual void cancelTimer(TimerHandle handle) = 0;
  // Wakes the change timers whenever the file at path may have changed: written, touched,
  // replaced, removed or created. Where that cannot be watched, the change timers run every
  // interval until the watch ends.
  virtual WatchHandle watchFile(const std::string& path) = 0;
  virtual void unwatchFile(WatchHandle handle) = 0;
  // Runs the loop until terminate; returns the status passed to it.
  virtual int run() = 0;
  // Ends the application normally: no handler runs after this call returns.
  virtual void terminate(int status) = 0;
};

// The loop of a program that runs its own (the view-picker's, from its desktop session), which
// also writes the program's output whenever the reader takes more, so that output never blocks it.
class ProgramLoop : public MainLoop {
 public:
  // A descriptor to write to once it takes more (or has failed): the handler runs on the main
  // thread each time the loop finds it so, and does not count as a change. Remove it once nothing
  // waits to be written, or the loop never sleeps. Returns an id for removeDescriptor.
  virtual int addWritableDescriptor(int fd, std::function<void()> onWritable) = 0;
  virtual void removeDescriptor(int id) = 0;
};

}  // namespace platform::desktop
