#pragma once

#import <Foundation/Foundation.h>

// How a repeating timer of the library is paced beyond its own interval. On macOS it keeps its
// interval. On GNUstep, whose run loop costs far more a wake-up, a timer sleeps where the X
// desktop reports every change as an event: a tick that no event preceded would see exactly what
// the last one saw. After each tick its fire date goes to the distant future; the next event on
// the desktop's connection gives it back a tick, an interval after its last one (or at once).
namespace platform::appkit {

struct TimerPacing;

// Null where timers keep their own pace. The timer stays owned by the caller and outlives the
// pacing.
TimerPacing* startPacing(NSTimer* timer, double intervalSeconds);
// After each tick that left the timer valid. What the tick itself caused counts as seen by it.
void paceAfterTick(TimerPacing* pacing);
// Before the timer is invalidated; null does nothing.
void stopPacing(TimerPacing* pacing);

}  // namespace platform::appkit
