#pragma once

#include "base/directory_watch.h"

#include <optional>

namespace tavisk {

// Wakes a wait as soon as a name appears in the job directory, so that the plug-in's file is taken
// without the average half-poll of latency. One watch serves the whole run: closing an inotify
// instance waits for a kernel grace period (0.1 to 28 ms measured), which must never lie between a
// plug-in file appearing and the worker acting on it. Without a watch (no inotify instances left)
// the wait falls back to plain sleeping; either way no pause is longer than the 40 ms poll, so
// deadlines and the stop flag keep their cadence.
class DirectoryWatch {
 public:
  // Watches the open directory itself, wherever it is moved.
  explicit DirectoryWatch(int directory);

  // Forgets the changes seen so far, so that the next pause waits for a new one.
  void drain() const;

  // Sleeps until the directory changes or the poll interval has passed; a signal ends it early.
  void pause() const;

 private:
  std::optional<base::DirectoryWatch> watch_;
};

}  // namespace tavisk
