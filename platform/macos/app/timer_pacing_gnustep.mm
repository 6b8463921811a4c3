#include "timer_pacing.h"

#include <algorithm>
#include <set>

#include "x_desktop_gnustep.h"

// GNUstep's run loop costs about 0.7 ms a wake-up: a 0.2 s guard timer alone keeps an idle host
// at a third of a per cent of a core. Where the desktop tells every change as an event on our X
// connection (a window manager listing its stacking order, the focus on a window), a tick that no
// event preceded would see what the last one saw, so the timer sleeps until an event comes.
// Without a window manager, or with the focus on None, the root or the pointer, it ticks as on
// macOS.
namespace platform::appkit {

struct TimerPacing {
  NSTimer* timer = nil;
  NSTimeInterval interval = 0;
  NSTimeInterval lastTick = 0;  // on the run loop's clock, seconds since the reference date
  bool asleep = false;
};

namespace {

std::set<TimerPacing*>& paced() {
  static auto* all = new std::set<TimerPacing*>();
  return *all;
}

void setFireDate(NSTimer* timer, NSTimeInterval when) {
  NSDate* date = [[NSDate alloc] initWithTimeIntervalSinceReferenceDate:when];
  [timer setFireDate:date];
  [date release];
}

// Something may have changed: each sleeping timer ticks again, an interval after its last tick.
void wakeSleepers() {
  const NSTimeInterval now = [NSDate timeIntervalSinceReferenceDate];
  for (TimerPacing* pacing : paced()) {
    if (!pacing->asleep) continue;
    pacing->asleep = false;
    setFireDate(pacing->timer, std::max(now, pacing->lastTick + pacing->interval));
  }
}

}  // namespace

TimerPacing* startPacing(NSTimer* timer, double intervalSeconds) {
  auto* pacing = new TimerPacing{timer, intervalSeconds};
  paced().insert(pacing);
  return pacing;
}

void paceAfterTick(TimerPacing* pacing) {
  if (pacing == nullptr) return;
  // The run loop leaves the fire date of the tick in place until the tick returns.
  const NSTimeInterval now = [NSDate timeIntervalSinceReferenceDate];
  pacing->lastTick = std::min(now, [[pacing->timer fireDate] timeIntervalSinceReferenceDate]);
  XDesktop* desktop = XDesktop::instance();
  if (desktop == nullptr || !desktop->tellsEveryChange()) return;
  desktop->setEventHandler(&wakeSleepers);
  // A fire date set in a tick stays: the run loop moves it on by the interval only when the tick
  // left it alone.
  pacing->asleep = true;
  [pacing->timer setFireDate:[NSDate distantFuture]];
}

void stopPacing(TimerPacing* pacing) {
  if (pacing == nullptr) return;
  paced().erase(pacing);
  delete pacing;
}

}  // namespace platform::appkit
