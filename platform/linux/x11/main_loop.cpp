#include "main_loop.h"

#include <X11/Xlib.h>

#include <poll.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "platform/clock.h"

namespace platform::x11 {

namespace {

// run() has no time of its own: it sleeps until a source or a timer wakes it.
constexpr double kForever = 24 * 3600;
// A change timer follows a watched file's change at once: a file the other side writes is an
// answer the user waits on, and such answers are few. Calls for file changes keep this much
// apart, so that a file rewritten in a loop cannot take the process over.
constexpr double kFileAnswerSeconds = 0.005;

}  // namespace

X11MainLoop::X11MainLoop(Connection& connection) : connection_(connection) {
  if (files_.descriptor() >= 0) {
    filesDescriptor_ = addDescriptor(files_.descriptor(), [this] {
      if (files_.readEvents()) {
        ++fileChanges_;
      } else {
        --changes_;  // not about a watched file: no change after all
      }
    });
  }
}

X11MainLoop::~X11MainLoop() = default;

desktop::TimerHandle X11MainLoop::addRepeatingTimer(double intervalSeconds, std::function<void()> handler) {
  desktop::TimerHandle handle = nextTimer_++;
  Timer timer;
  timer.interval = intervalSeconds;
  timer.due = uptimeSeconds() + intervalSeconds;
  timer.handler = std::move(handler);
  timers_.emplace(handle, std::move(timer));
  return handle;
}

desktop::TimerHandle X11MainLoop::addChangeTimer(double intervalSeconds, std::function<std::optional<double>()> handler) {
  desktop::TimerHandle handle = nextTimer_++;
  Timer timer;
  timer.interval = intervalSeconds;
  timer.changeHandler = std::move(handler);
  timer.lastRun = uptimeSeconds();
  // The first call comes an interval from now, whatever changed before.
  timer.changesSeen = changes() - 1;
  timer.fileChangesSeen = fileChanges_;
  timers_.emplace(handle, std::move(timer));
  return handle;
}

void X11MainLoop::cancelTimer(desktop::TimerHandle handle) { timers_.erase(handle); }

desktop::WatchHandle X11MainLoop::watchFile(const std::string& path) { return files_.add(path); }

void X11MainLoop::unwatchFile(desktop::WatchHandle handle) { files_.remove(handle); }

int X11MainLoop::addDescriptor(int fd, std::function<void()> onReadable) {
  int id = nextDescriptor_++;
  descriptors_.emplace(id, Descriptor{fd, POLLIN, std::move(onReadable)});
  return id;
}

int X11MainLoop::addWritableDescriptor(int fd, std::function<void()> onWritable) {
  int id = nextDescriptor_++;
  descriptors_.emplace(id, Descriptor{fd, POLLOUT, std::move(onWritable)});
  return id;
}

void X11MainLoop::removeDescriptor(int id) { descriptors_.erase(id); }

void X11MainLoop::terminate(int status) {
  if (terminated_) return;
  terminated_ = true;
  status_ = status;
}

void X11MainLoop::handleEvents() {
  Display* display = connection_.display();
  while (!terminated_ && XPending(display) > 0) dispatchNext();
}

void X11MainLoop::dispatchNext() {
  Display* display = connection_.display();
  XEvent event;
  XNextEvent(display, &event);
  if (event.type == GenericEvent) XGetEventData(display, &event.xcookie);
  connection_.dispatch(event);
  if (event.type == GenericEvent) XFreeEventData(display, &event.xcookie);
}

void X11MainLoop::drainQueued() {
  Display* display = connection_.display();
  while (!terminated_ && XEventsQueued(display, QueuedAlready) > 0) dispatchNext();
}

void X11MainLoop::dispatchPending() { handleEvents(); }

std::optional<double> X11MainLoop::dueAt(const Timer& timer) const {
  if (!timer.changeHandler) return timer.due;
  double earliest = timer.lastRun + timer.interval;
  if (timer.fileChangesSeen != fileChanges_) return std::min(earliest, timer.lastFileRun + kFileAnswerSeconds);
  if (timer.changesSeen != changes() || polling()) return earliest;
  if (timer.askedAt) return std::max(*timer.askedAt, earliest);
  return std::nullopt;
}

void X11MainLoop::fireDueTimers() {
  double now = uptimeSeconds();
  std::vector<desktop::TimerHandle> due;
  for (const auto& [handle, timer] : timers_) {
    std::optional<double> at = dueAt(timer);
    if (at && *at <= now) due.push_back(handle);
  }
  for (desktop::TimerHandle handle : due) {
    if (terminated_) return;
    auto found = timers_.find(handle);
    if (found == timers_.end()) continue;  // cancelled by an earlier handler
    Timer& timer = found->second;
    if (timer.changeHandler) {
      // What changes while the handler runs is seen at its next call.
      timer.changesSeen = changes();
      if (timer.fileChangesSeen != fileChanges_) timer.lastFileRun = now;
      timer.fileChangesSeen = fileChanges_;
      timer.lastRun = now;
      std::function<std::optional<double>()> handler = timer.changeHandler;
      std::optional<double> asked = handler();
      found = timers_.find(handle);
      if (found != timers_.end()) found->second.askedAt = asked;
      continue;
    }
    // A late loop does not fire a burst of catch-up ticks: the next one is an interval away.
    timer.due = std::max(timer.due + timer.interval, now);
    std::function<void()> handler = timer.handler;
    handler();
  }
}

void X11MainLoop::waitForSources(double seconds) {
  Display* display = connection_.display();
  std::vector<pollfd> fds{{ConnectionNumber(display), POLLIN, 0}};
  std::vector<int> ids;
  for (const auto& [id, descriptor] : descriptors_) {
    fds.push_back(pollfd{descriptor.fd, descriptor.events, 0});
    ids.push_back(id);
  }
  // Events Xlib already read are waiting in its queue, not on the socket.
  bool queued = XEventsQueued(display, QueuedAlready) > 0;
  int timeout = seconds > 0 && !queued ? static_cast<int>(std::ceil(std::min(seconds, kForever) * 1000)) : 0;
  if (::poll(fds.data(), fds.size(), timeout) <= 0) {
    drainQueued();
    return;
  }
  for (std::size_t i = 1; i < fds.size(); ++i) {
    if (fds[i].revents == 0) continue;
    auto found = descriptors_.find(ids[i - 1]);
    if (found == descriptors_.end()) continue;  // removed by an earlier handler
    // Room to write is news for the writer alone, not for what the change timers read.
    if (found->second.events == POLLIN) ++changes_;
    std::function<void()> handler = found->second.onReady;
    handler();
  }
  // Each read attempt on the connection is a system call: without news on the socket only the
  // events already queued by Xlib are handled.
  if (fds[0].revents != 0) {
    handleEvents();
  } else {
    drainQueued();
  }
}

void X11MainLoop::runOnce(double maxWaitSeconds) {
  Display* display = connection_.display();
  // XPending flushes what the handlers and timers asked for, so nothing waits unsent while we sleep.
  handleEvents();
  if (terminated_) return;
  if (!files_.complete()) files_.retry();
  double wait = maxWaitSeconds;
  double now = uptimeSeconds();
  for (const auto& [handle, timer] : timers_) {
    if (std::optional<double> at = dueAt(timer)) wait = std::min(wait, *at - now);
  }
  waitForSources(wait);
  if (terminated_) return;
  fireDueTimers();
  XFlush(display);
}

int X11MainLoop::run() {
  while (!terminated_) runOnce(kForever);
  return status_;
}

}  // namespace platform::x11
