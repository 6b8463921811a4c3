#pragma once

#include "json_value.h"

#include <atomic>
#include <csignal>
#include <cstddef>
#include <set>
#include <string>

namespace tavisk {

// Becomes 1 when a stop signal arrives and never goes back. Every waiting loop tests it.
// A lock-free atomic is both safe to store from a signal handler and race-free across threads.
extern std::atomic<int> stopped;
static_assert(std::atomic<int>::is_always_lock_free);

// Largest JSON file the worker writes, and largest output of either CLI stream.
inline constexpr std::size_t resultLimit = 2097152;
// Largest file the worker reads from the plug-in.
inline constexpr std::size_t inputLimit = 65536;

// Makes sure descriptors 0 to 2 are open (on /dev/null where they are not), so that no pipe or file
// the worker opens later can land on a standard stream and be clobbered in a child.
void openStandardStreams();

// The signals that ask the worker to stop: the run ends as cancelled, its CLI group terminated.
inline constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

// The stop signals only raise `stopped`; SIGPIPE is ignored so that a write to a closed pipe fails
// with an error instead of ending the process.
void installSignalHandling();

// Fails with "Cancelled" once `stopped` is raised.
void cancelled();

// The system uptime in seconds; every deadline and duration of the worker is taken on it.
[[nodiscard]] double monotonic();

// The canonical absolute form of an existing path, or "Path cannot be resolved".
std::string canonical(const std::string& path);

}  // namespace tavisk
