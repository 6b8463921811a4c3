#pragma once

#include <time.h>

namespace base::detail {

// Seconds on the monotonic clock, which bounds every wait in base.
inline double monotonicSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace base::detail
