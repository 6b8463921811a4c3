/* The colour panel guard: while a guard is held, the shared colour panel is kept from coming to
 * the front; every attempt is swallowed and counted.
 *
 * Meant for the host application's main thread; zq_guard_begin and zq_guard_hold refuse (0)
 * elsewhere. Booleans are ints, results exactly 0 or 1. */
#ifndef TAVISK_SWATCHWARD_H
#define TAVISK_SWATCHWARD_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Arms the guard for `seconds` (clamped to 0..3; not a number counts as 3), replacing any earlier
 * deadline, and orders the colour panel out if it exists. */
int zq_guard_begin(double seconds);
/* Non-zero holds the guard open (arming a 2-second deadline); zero stops holding and leaves the
 * deadline to run out. */
int zq_guard_hold(int on);
/* Ends the guard at once. */
void zq_guard_end(void);
/* 1 when the colour panel exists and is visible; never creates it. */
int zq_guard_visible(void);
/* Ordering calls swallowed since the library was loaded. */
int64_t zq_guard_blocked_count(void);
int zq_guard_active(void);

#ifdef __cplusplus
}
#endif

#endif
