/*
 * Turns a kernel clock's seconds and nanoseconds into one double; unlike the monotonic clock, the
 * wall clock can jump.
 */
#include "platform/clock.h"

#include <time.h>

namespace platform {

static double read(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double uptimeSeconds() { return read(CLOCK_MONOTONIC); }

double wallSeconds() { return read(CLOCK_REALTIME); }

}  // namespace platform
