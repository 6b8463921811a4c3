#pragma once

namespace platform {

// Seconds since an arbitrary point, never stepped by changes of the wall clock. Every duration and
// deadline of the system is taken on this clock.
double uptimeSeconds();

// Seconds since 1970, only for the few times exchanged with the plug-in.
double wallSeconds();

}  // namespace platform
