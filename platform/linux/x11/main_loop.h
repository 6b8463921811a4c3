#pragma once

#include <map>

#include "connection.h"
#include "platform/desktop/main_loop.h"

namespace platform::x11 {

// The one loop of the process, on the main thread: it waits in poll on the X connection until
// the next timer is due, handles every queued event, then fires the timers that are due.
class X11MainLoop : public desktop::MainLoop {
 public:
  explicit X11MainLoop(Connection& connection) : connection_(connection) {}
  desktop::TimerHandle addRepeatingTimer(double intervalSeconds, std::function<void()> handler) override;
  void cancelTimer(desktop::TimerHandle handle) override;
  int run() override;
  void terminate(int status) override;

  // One pass: the queued events, then the due timers, waiting at most maxWaitSeconds for either.
  // Tests and the benchmark drive the loop with it.
  void runOnce(double maxWaitSeconds);
  bool terminated() const { return terminated_; }

 private:
  struct Timer {
    double interval;
    double due;
    std::function<void()> handler;
  };
  void handleEvents();
  void drainQueued();
  void dispatchNext();
  void fireDueTimers();

  Connection& connection_;
  std::map<desktop::TimerHandle, Timer> timers_;
  desktop::TimerHandle nextTimer_ = 1;
  bool terminated_ = false;
  int status_ = 0;
};

}  // namespace platform::x11
