#include "platform/app/application.h"

#include <algorithm>
#include <functional>
#include <map>

#include "host.h"
#include "timer_pacing.h"

// Repeating timers on the main run loop, in every mode the host's loop runs, each firing a
// target-action trampoline and paced as the system's run loop needs (timer_pacing.h).
namespace platform::app {

using appkit::Host;

namespace {

// Shorter intervals would only keep the host busy.
constexpr double kShortestInterval = 0.001;

struct Timer {
  std::function<void()> tick;
  TaviskTrampoline* target = nil;
  NSTimer* timer = nil;
  appkit::TimerPacing* pacing = nullptr;
  TimerToken token = 0;
};

std::map<TimerToken, Timer*>& timers() {
  static auto* live = new std::map<TimerToken, Timer*>();
  return *live;
}

void fire(void* context, id) {
  // The tick may invalidate this very timer: it runs on a copy, and the timer is looked up again.
  const auto* timer = static_cast<Timer*>(context);
  const TimerToken token = timer->token;
  const std::function<void()> tick = timer->tick;
  // Paced after a tick that failed, too.
  appkit::guarded(tick);
  if (auto it = timers().find(token); it != timers().end()) appkit::paceAfterTick(it->second->pacing);
}

}  // namespace

TimerToken addRepeatingTimer(double intervalSeconds, std::function<void()> tick) {
  Host& host = Host::instance();
  appkit::AutoreleasePool pool;
  auto* timer = new Timer{std::move(tick)};
  timer->target = [[TaviskTrampoline alloc] initWithCall:&fire context:timer];
  timer->timer = [[NSTimer timerWithTimeInterval:std::max(kShortestInterval, intervalSeconds)
                                          target:timer->target
                                        selector:@selector(fire:)
                                        userInfo:nil
                                         repeats:YES] retain];
  NSArray* modes = appkit::commonModes();
  const NSUInteger count = [modes count];
  for (NSUInteger i = 0; i < count; ++i) [[NSRunLoop mainRunLoop] addTimer:timer->timer forMode:[modes objectAtIndex:i]];
  timer->pacing = appkit::startPacing(timer->timer, std::max(kShortestInterval, intervalSeconds));
  const TimerToken token = host.nextToken();
  timer->token = token;
  timers().emplace(token, timer);
  return token;
}

void invalidateTimer(TimerToken token) {
  auto it = timers().find(token);
  if (it == timers().end()) return;
  Timer* timer = it->second;
  timers().erase(it);
  appkit::stopPacing(timer->pacing);
  [timer->timer invalidate];
  [timer->timer release];
  timer->target->call_ = nullptr;
  [timer->target release];
  delete timer;
}

}  // namespace platform::app
