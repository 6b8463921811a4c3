#include "base/child_process.h"

#include "posix/spawn_backend.h"
#include "base/system_error.h"

#include <cerrno>
#include <sys/syscall.h>
#include <unistd.h>

namespace base {

namespace detail {

namespace {

void step(const char* call, int result) {
  if (result != 0) throw SystemError(call, result);
}

}  // namespace

void closeAllBut(posix_spawn_file_actions_t& actions, short& /*flags*/, const std::vector<int>& keep) {
  int next = 3;
  for (const int fd : keep) {
    // dup2 onto itself clears close-on-exec in the child (glibc 2.29 and later), the parent's copy
    // untouched; the numbers between kept ones are closed one by one.
    step("posix_spawn_file_actions_adddup2", posix_spawn_file_actions_adddup2(&actions, fd, fd));
    for (; next < fd; ++next) step("posix_spawn_file_actions_addclose", posix_spawn_file_actions_addclose(&actions, next));
    next = fd + 1;
  }
  // Every descriptor we open is close-on-exec; those inherited without the flag from our own parent
  // stay out of the child as well.
  step("posix_spawn_file_actions_addclosefrom_np", posix_spawn_file_actions_addclosefrom_np(&actions, next));
}

Descriptor exitDescriptorOf(pid_t pid) {
#ifdef SYS_pidfd_open
  // A pidfd is close-on-exec without being asked (Linux 5.3 and later).
  Descriptor exit(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (!exit.valid()) throwSystemError("pidfd_open");
  return exit;
#else
  (void)pid;
  throw SystemError("pidfd_open", ENOSYS);
#endif
}

}  // namespace detail

Descriptor openExitDescriptor(pid_t pid) { return detail::exitDescriptorOf(pid); }

}  // namespace base
