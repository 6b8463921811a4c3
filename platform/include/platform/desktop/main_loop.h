#pragma once

#include <cstdint>
#include <functional>

namespace platform::desktop {

using TimerHandle = std::uint64_t;

// The application's one event loop, on the main thread.
class MainLoop {
 public:
  virtual ~MainLoop() = default;
  // Calls the handler every interval seconds, first one interval from now, also while menus or
  // drags run their own loops.
  virtual TimerHandle addRepeatingTimer(double intervalSeconds, std::function<void()> handler) = 0;
  virtual void cancelTimer(TimerHandle handle) = 0;
  // Runs the loop until terminate; returns the status passed to it.
  virtual int run() = 0;
  // Ends the application normally: no handler runs after this call returns.
  virtual void terminate(int status) = 0;
};

}  // namespace platform::desktop
