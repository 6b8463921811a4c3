#pragma once

#include <sys/types.h>

#include <memory>

#include "main_loop.h"
#include "platform/desktop/process_table.h"

namespace platform::x11 {

// The X11 main loop's watch of a process (ProcessTable::watch), over base's exit descriptor: it
// refers to that process alone, so an id given to a new process does not bring it back, and it
// becomes readable when the process ends, which wakes the loop. Where the system cannot give one,
// the loop runs its change timers every interval instead, for the caller's own check.
std::unique_ptr<desktop::ProcessWatch> watchProcess(pid_t pid, X11MainLoop& loop);

}  // namespace platform::x11
