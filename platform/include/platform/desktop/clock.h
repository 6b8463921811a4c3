#pragma once

namespace platform::desktop {

// The two clocks of the desktop (the real ones come from platform/clock.h).
class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds since the machine started; every duration and deadline.
  virtual double uptime() = 0;
  // Seconds since 1970, only for times exchanged with the plug-in.
  virtual double wallTime() = 0;
};

}  // namespace platform::desktop
