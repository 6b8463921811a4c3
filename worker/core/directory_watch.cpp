#include "directory_watch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <string>

namespace tavisk {

namespace {

constexpr int kWaitPollMilliseconds = 40;

}  // namespace

DirectoryWatch::DirectoryWatch(int directory) : fd_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
  if (!fd_.valid()) return;
  // inotify takes a path; the descriptor's entry in /proc leads to the open directory itself, not
  // to whatever now stands at the path it was opened under.
  const std::string held = "/proc/self/fd/" + std::to_string(directory);
  // IN_ATTRIB: a link or permission change can make a name exist for `exists` without a new entry.
  watching_ = inotify_add_watch(fd_.get(), held.c_str(), IN_CREATE | IN_MOVED_TO | IN_ATTRIB) >= 0;
}

void DirectoryWatch::drain() const {
  if (!watching_) return;
  char buffer[4096];
  while (::read(fd_.get(), buffer, sizeof buffer) > 0) {
  }
}

void DirectoryWatch::pause() const {
  if (!watching_) {
    usleep(kWaitPollMilliseconds * 1000);
    return;
  }
  pollfd event{fd_.get(), POLLIN, 0};
  if (poll(&event, 1, kWaitPollMilliseconds) <= 0) return;
  drain();
}

}  // namespace tavisk
