#pragma once

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "base/child_process.h"
#include "base/descriptor.h"

namespace pluginsim {

enum class StandardOutput { Inherit, Capture };

struct WorkerExit {
  std::optional<int> status;  // exit status when it exited
  std::optional<int> signal;  // signal number when a signal ended it
};

// The worker (or the picker) as our child: standard input from /dev/null, standard error captured,
// standard output ours or captured. A child that is still running when the object goes is killed
// and reaped, so none is ever left behind.
class WorkerProcess {
 public:
  WorkerProcess() = default;
  WorkerProcess(const WorkerProcess&) = delete;
  WorkerProcess& operator=(const WorkerProcess&) = delete;

  // Starts the program (arguments[0]); returns an error text, empty on success.
  std::string start(const std::vector<std::string>& arguments, StandardOutput output = StandardOutput::Inherit);

  pid_t pid() const { return child_.pid(); }
  // Descriptors to wait on: readable when the worker ended (-1 when the kernel has no pidfd, and once
  // it is reaped), and when it wrote to standard error (-1 once that reached its end).
  int exitDescriptor() const { return child_.exitDescriptor(); }
  int stderrDescriptor() const { return stderr_.get(); }
  // Readable when the child wrote to a captured standard output; -1 once that reached its end.
  int stdoutDescriptor() const { return stdout_.get(); }

  void signal(int number) const;
  // Reaps the worker if it has ended, without blocking.
  std::optional<WorkerExit> tryReap();
  // Appends what the worker has written to standard error so far, up to `limit` bytes in all.
  void drainStderr(std::string& into, std::size_t limit);
  // Appends what the child has written to its captured standard output so far.
  void drainStdout(std::string& into);

 private:
  base::ChildProcess child_;
  base::Descriptor stderr_;
  base::Descriptor stdout_;
};

}  // namespace pluginsim
