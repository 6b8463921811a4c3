#pragma once

// What the benchmarks that time whole processes share: a monotonic clock, the median and other
// percentiles, and a spawn
// that waits for its child.
#include "base/child_process.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace bench {

inline double now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The value below which the fraction `rank` (0 to 1) of the values lie, by the nearest rank.
inline double percentile(std::vector<double> values, double rank) {
  std::sort(values.begin(), values.end());
  const auto nearest = static_cast<std::size_t>(std::ceil(rank * static_cast<double>(values.size())));
  return values[std::clamp<std::size_t>(nearest, 1, values.size()) - 1];
}

// Starts the program with standard output to `out` and standard error to /dev/null. A benchmark
// that cannot start its program has nothing to measure: the SystemError ends it.
inline base::ChildProcess spawnOnly(std::vector<std::string> argv, const std::string& out = "/dev/null") {
  base::SpawnOptions options;
  options.arguments = std::move(argv);
  options.output = base::Stream::file(out, base::FileMode::Truncate);
  options.error = base::Stream::null();
  return base::ChildProcess(options);
}

// Runs the program as spawnOnly does and waits for it; returns its exit status.
inline int spawnAndWait(std::vector<std::string> argv, const std::string& out = "/dev/null") {
  base::ChildProcess child = spawnOnly(std::move(argv), out);
  const base::ExitStatus status = child.wait();
  return status.exited() ? status.code() : -1;
}

}  // namespace bench
