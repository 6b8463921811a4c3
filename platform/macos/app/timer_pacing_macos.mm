#include "timer_pacing.h"

// A timer's interval is its pace: the run loop's wake-ups cost little here.
namespace platform::appkit {

TimerPacing* startPacing(NSTimer*, double) { return nullptr; }

void paceAfterTick(TimerPacing*) {}

void stopPacing(TimerPacing*) {}

}  // namespace platform::appkit
