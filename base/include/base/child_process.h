#pragma once

#include "base/descriptor.h"

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace base {

enum class FileMode { Truncate, Append };

// Where one of the child's standard streams comes from.
class Stream {
 public:
  enum class Kind { Inherit, Null, Closed, Descriptor, File };

  // The parent's own stream, unchanged.
  static Stream inherit() { return Stream(Kind::Inherit); }
  // /dev/null, opened for reading (standard input) or writing (the others).
  static Stream null() { return Stream(Kind::Null); }
  // No stream at all: the child starts with the descriptor closed.
  static Stream closed() { return Stream(Kind::Closed); }
  // A descriptor of the caller's, duplicated into place; the caller keeps and closes its own.
  static Stream descriptor(int fd) {
    Stream stream(Kind::Descriptor);
    stream.fd_ = fd;
    return stream;
  }
  // A file opened for writing, created with mode 0600 when missing.
  static Stream file(std::string path, FileMode mode) {
    Stream stream(Kind::File);
    stream.path_ = std::move(path);
    stream.mode_ = mode;
    return stream;
  }

  [[nodiscard]] Kind kind() const { return kind_; }
  [[nodiscard]] int fd() const { return fd_; }
  [[nodiscard]] const std::string& path() const { return path_; }
  [[nodiscard]] FileMode mode() const { return mode_; }

 private:
  explicit Stream(Kind kind) : kind_(kind) {}

  Kind kind_;
  int fd_ = -1;
  std::string path_;
  FileMode mode_ = FileMode::Truncate;
};

// Shared: the child stays in the parent's process group and is signalled alone. Own: the child
// leads a group of its own, and signals reach everything it started that stayed in that group.
enum class ProcessGroup { Shared, Own };
// Exact: the program is the path given. SearchPath: a name without a slash is looked up in PATH.
enum class ProgramLookup { Exact, SearchPath };

struct SpawnOptions {
  std::vector<std::string> arguments;  // the program first
  Stream input = Stream::inherit();
  Stream output = Stream::inherit();
  Stream error = Stream::inherit();
  // Descriptors (3 and up) the child inherits under the same numbers, close-on-exec or not. Every
  // other descriptor from 3 on is closed in the child, inherited from our own parent or not.
  std::vector<int> keep;
  ProcessGroup group = ProcessGroup::Shared;
  ProgramLookup lookup = ProgramLookup::Exact;
  // "NAME=value" entries; the current environment when absent.
  std::optional<std::vector<std::string>> environment;
};

// How a reaped child ended, as waitpid reports it.
struct ExitStatus {
  int raw = 0;

  [[nodiscard]] bool exited() const;
  [[nodiscard]] int code() const;  // the exit code when exited()
  [[nodiscard]] bool signalled() const;
  [[nodiscard]] int signal() const;  // the signal when signalled()
  // The shell's figure: the exit code, or 128 plus the signal that ended it.
  [[nodiscard]] int shellCode() const;
};

// A child process, started by posix_spawn and always reaped: the destructor kills (SIGKILL, the
// whole group when it has its own) and reaps a child still unreaped, so none is ever left behind.
// Waits are bounded in seconds on the monotonic clock. One thread uses an object at a time.
class ChildProcess {
 public:
  ChildProcess() = default;
  // Starts the child. Throws SystemError naming the set-up step or "posix_spawn" (which reports a
  // program that cannot be executed); no child is left running when it throws.
  explicit ChildProcess(const SpawnOptions& options);
  // Takes over a child of this process that was started some other way.
  static ChildProcess adopt(pid_t pid, ProcessGroup group);
  ~ChildProcess();
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // -1 when there is no child.
  [[nodiscard]] pid_t pid() const { return pid_; }
  // Readable once the child has ended, for poll; -1 once it was reaped, or when the system could
  // not give one (then waits look every 10 ms instead).
  [[nodiscard]] int exitDescriptor() const { return exit_.get(); }
  // How it ended, once reaped.
  [[nodiscard]] const std::optional<ExitStatus>& status() const { return status_; }
  [[nodiscard]] bool running() const { return pid_ > 0 && !status_; }

  // Reaps the child if it ends within `seconds` (0: only looks); nothing when it is still running.
  // Throws SystemError ("waitpid") when it cannot be waited for.
  std::optional<ExitStatus> wait(double seconds);
  // Waits as long as it takes.
  ExitStatus wait();

  // Sends the signal to the child, or to its whole group when it has its own.
  void signal(int number) const;

  // Ends the child: SIGTERM (to the group when it has its own), up to `graceSeconds` for it and the
  // group to go, SIGKILL to whatever is left, and the child reaped. A grace of 0 kills at once. With
  // a group of its own, what is left of the group (a grandchild holding its pipes) is ended even
  // after the child was reaped; a zombie still counts as left until someone reaps it.
  void terminate(double graceSeconds) noexcept;

  // Gives the child up: the caller reaps it. Answers its pid.
  [[nodiscard]] pid_t release();

 private:
  ChildProcess(pid_t pid, ProcessGroup group);
  bool reapNow();
  void signalNoThrow(int number) const noexcept;
  [[nodiscard]] bool groupAlive() const noexcept;

  pid_t pid_ = -1;
  ProcessGroup group_ = ProcessGroup::Shared;
  Descriptor exit_;
  std::optional<ExitStatus> status_;
};

// A descriptor readable once the process `pid` has ended, for a process this one did not start.
// It refers to that process alone: a new process given the same id later does not touch it. Throws
// SystemError (ESRCH for a process that is already gone).
Descriptor openExitDescriptor(pid_t pid);

}  // namespace base
