#include "directory_watch.h"

#include "base/system_error.h"

#include <poll.h>
#include <unistd.h>

namespace tavisk {

namespace {

constexpr int kWaitPollMilliseconds = 40;

}  // namespace

DirectoryWatch::DirectoryWatch(int directory) {
  try {
    base::DirectoryWatch watch;
    // Attributes: a link or permission change can make a name exist for `exists` without a new entry.
    watch.add(directory, base::Change::Created | base::Change::MovedIn | base::Change::Attributes);
    watch_.emplace(std::move(watch));
  } catch (const base::SystemError&) {
    // No watch: the pauses sleep instead.
  }
}

void DirectoryWatch::drain() const {
  if (watch_) watch_->drain();
}

void DirectoryWatch::pause() const {
  if (!watch_) {
    usleep(kWaitPollMilliseconds * 1000);
    return;
  }
  pollfd event{watch_->descriptor(), POLLIN, 0};
  if (poll(&event, 1, kWaitPollMilliseconds) <= 0) return;
  drain();
}

}  // namespace tavisk
