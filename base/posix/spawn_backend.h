#pragma once

// What a child's spawn needs of the system beyond POSIX, one implementation per system:
// base/linux/child_process_linux.cpp, base/macos/child_process_macos.cpp.

#include "base/descriptor.h"

#include <spawn.h>
#include <sys/types.h>
#include <vector>

namespace base::detail {

// Adds to the spawn what closes, in the child, every descriptor from 3 on except `keep` (sorted,
// unique, each 3 or more), which the child inherits under the same numbers, close-on-exec or not.
// The standard streams' actions come before. Throws SystemError.
void closeAllBut(posix_spawn_file_actions_t& actions, short& flags, const std::vector<int>& keep);

// A descriptor readable once `pid` has ended; throws SystemError.
Descriptor exitDescriptorOf(pid_t pid);

}  // namespace base::detail
