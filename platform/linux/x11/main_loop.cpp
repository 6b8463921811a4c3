#include "main_loop.h"

#include <X11/Xlib.h>

#include <poll.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/clock.h"

namespace platform::x11 {

desktop::TimerHandle X11MainLoop::addRepeatingTimer(double intervalSeconds, std::function<void()> handler) {
  desktop::TimerHandle handle = nextTimer_++;
  timers_.emplace(handle, Timer{intervalSeconds, uptimeSeconds() + intervalSeconds, std::move(handler)});
  return handle;
}

void X11MainLoop::cancelTimer(desktop::TimerHandle handle) { timers_.erase(handle); }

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

void X11MainLoop::fireDueTimers() {
  double now = uptimeSeconds();
  std::vector<desktop::TimerHandle> due;
  for (const auto& [handle, timer] : timers_) {
    if (timer.due <= now) due.push_back(handle);
  }
  for (desktop::TimerHandle handle : due) {
    if (terminated_) return;
    auto found = timers_.find(handle);
    if (found == timers_.end()) continue;  // cancelled by an earlier handler
    // A late loop does not fire a burst of catch-up ticks: the next one is an interval away.
    found->second.due = std::max(found->second.due + found->second.interval, now);
    std::function<void()> handler = found->second.handler;
    handler();
  }
}

void X11MainLoop::runOnce(double maxWaitSeconds) {
  Display* display = connection_.display();
  // XPending flushes what the handlers and timers asked for, so nothing waits unsent while we sleep.
  handleEvents();
  if (terminated_) return;
  double wait = maxWaitSeconds;
  double now = uptimeSeconds();
  for (const auto& [handle, timer] : timers_) wait = std::min(wait, timer.due - now);
  bool readable = true;
  if (wait > 0 && XEventsQueued(display, QueuedAlready) == 0) {
    pollfd descriptor{ConnectionNumber(display), POLLIN, 0};
    readable = ::poll(&descriptor, 1, static_cast<int>(std::ceil(wait * 1000))) != 0;
  }
  // Each read attempt on the connection is a system call; after a quiet wait only events already
  // queued by Xlib are handled, which is most ticks of an idle picker.
  if (readable) {
    handleEvents();
  } else {
    drainQueued();
  }
  if (terminated_) return;
  fireDueTimers();
  XFlush(display);
}

int X11MainLoop::run() {
  while (!terminated_) runOnce(1.0);
  return status_;
}

}  // namespace platform::x11
