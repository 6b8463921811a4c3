#pragma once

// What the benchmarks that time whole processes share: a monotonic clock, the median and other
// percentiles, and a spawn
// that waits for its child.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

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

// Starts the program with standard output to `out` and standard error to /dev/null; returns its pid.
inline pid_t spawnOnly(std::vector<std::string> argv, const std::string& out = "/dev/null") {
  std::vector<char*> pointers;
  for (std::string& a : argv) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, pointers.data(), environ) != 0) std::abort();
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Runs the program as spawnOnly does and waits for it; returns its exit status.
inline int spawnAndWait(std::vector<std::string> argv, const std::string& out = "/dev/null") {
  int status = 0;
  waitpid(spawnOnly(std::move(argv), out), &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace bench
