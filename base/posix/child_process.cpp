#include "base/child_process.h"

#include "base/system_error.h"
#include "monotonic.h"
#include "spawn_backend.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <limits>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace base {

namespace {

constexpr int kProbeMilliseconds = 10;

void step(const char* call, int result) {
  if (result != 0) throw SystemError(call, result);
}

// The C vector of a list of strings: pointers into the strings, null-terminated.
std::vector<char*> pointersTo(const std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  pointers.reserve(strings.size() + 1);
  for (const std::string& s : strings) pointers.push_back(const_cast<char*>(s.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// posix_spawn's file actions and attributes, released on every way out.
class SpawnSetup {
 public:
  SpawnSetup() {
    step("posix_spawn_file_actions_init", posix_spawn_file_actions_init(&actions_));
    // A constructor that throws gets no destructor call: the actions are released here.
    const int made = posix_spawnattr_init(&attributes_);
    if (made != 0) {
      posix_spawn_file_actions_destroy(&actions_);
      throw SystemError("posix_spawnattr_init", made);
    }
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  posix_spawn_file_actions_t actions_{};
  posix_spawnattr_t attributes_{};
};

class StreamSetup {
 public:
  // A caller's descriptor among 0 to 2 could be overwritten by another stream's action before it is
  // duplicated into place; a copy above them is used instead.
  void prepare(const Stream& stream, int target) {
    if (stream.kind() != Stream::Kind::Descriptor || stream.fd() < 0 || stream.fd() > 2 || stream.fd() == target) {
      return;
    }
    copies_[target] = Descriptor(::fcntl(stream.fd(), F_DUPFD_CLOEXEC, 3));
    if (!copies_[target].valid()) throwSystemError("fcntl");
  }

  void add(posix_spawn_file_actions_t& actions, const Stream& stream, int target) const {
    switch (stream.kind()) {
      case Stream::Kind::Inherit:
        return;
      case Stream::Kind::Null:
        step("posix_spawn_file_actions_addopen",
             posix_spawn_file_actions_addopen(&actions, target, "/dev/null", target == 0 ? O_RDONLY : O_WRONLY, 0));
        return;
      case Stream::Kind::Closed:
        step("posix_spawn_file_actions_addclose", posix_spawn_file_actions_addclose(&actions, target));
        return;
      case Stream::Kind::Descriptor: {
        const int source = copies_[target].valid() ? copies_[target].get() : stream.fd();
        step("posix_spawn_file_actions_adddup2", posix_spawn_file_actions_adddup2(&actions, source, target));
        return;
      }
      case Stream::Kind::File: {
        const int append = stream.mode() == FileMode::Append ? O_APPEND : O_TRUNC;
        step("posix_spawn_file_actions_addopen",
             posix_spawn_file_actions_addopen(&actions, target, stream.path().c_str(), O_WRONLY | O_CREAT | append, 0600));
        return;
      }
    }
  }

 private:
  Descriptor copies_[3];
};

}  // namespace

bool ExitStatus::exited() const { return WIFEXITED(raw); }
int ExitStatus::code() const { return WEXITSTATUS(raw); }
bool ExitStatus::signalled() const { return WIFSIGNALED(raw); }
int ExitStatus::signal() const { return WTERMSIG(raw); }
int ExitStatus::shellCode() const { return signalled() ? 128 + signal() : code(); }

ChildProcess::ChildProcess(const SpawnOptions& options) : group_(options.group) {
  if (options.arguments.empty()) throw SystemError("posix_spawn", EINVAL);
  std::vector<int> keep = options.keep;
  std::sort(keep.begin(), keep.end());
  keep.erase(std::unique(keep.begin(), keep.end()), keep.end());
  if (!keep.empty() && keep.front() < 3) throw SystemError("posix_spawn_file_actions_adddup2", EBADF);

  const Stream* streams[3] = {&options.input, &options.output, &options.error};
  StreamSetup setup;
  for (int target = 0; target < 3; ++target) setup.prepare(*streams[target], target);
  SpawnSetup spawn;
  for (int target = 0; target < 3; ++target) setup.add(spawn.actions_, *streams[target], target);
  short flags = 0;
  detail::closeAllBut(spawn.actions_, flags, keep);
  if (options.group == ProcessGroup::Own) {
    flags |= POSIX_SPAWN_SETPGROUP;
    step("posix_spawnattr_setpgroup", posix_spawnattr_setpgroup(&spawn.attributes_, 0));
  }
  step("posix_spawnattr_setflags", posix_spawnattr_setflags(&spawn.attributes_, flags));

  const std::vector<char*> argv = pointersTo(options.arguments);
  std::vector<char*> envp;
  if (options.environment) envp = pointersTo(*options.environment);
  char* const* environment = options.environment ? envp.data() : environ;
  pid_t child = -1;
  const int spawned = options.lookup == ProgramLookup::SearchPath
                          ? posix_spawnp(&child, argv[0], &spawn.actions_, &spawn.attributes_, argv.data(), environment)
                          : posix_spawn(&child, argv[0], &spawn.actions_, &spawn.attributes_, argv.data(), environment);
  if (spawned != 0) throw SystemError("posix_spawn", spawned);
  pid_ = child;
  // Without an exit descriptor (an old kernel, no descriptor left) waits look at intervals instead.
  try {
    exit_ = detail::exitDescriptorOf(pid_);
  } catch (const SystemError&) {
  }
}

ChildProcess::ChildProcess(pid_t pid, ProcessGroup group) : pid_(pid), group_(group) {
  try {
    exit_ = detail::exitDescriptorOf(pid_);
  } catch (const SystemError&) {
  }
}

ChildProcess ChildProcess::adopt(pid_t pid, ProcessGroup group) { return ChildProcess(pid, group); }

// Only a child still running is ended here: once it is reaped its id may be given to another
// process, which a late signal must never reach.
ChildProcess::~ChildProcess() {
  if (running()) terminate(0);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      group_(other.group_),
      exit_(std::move(other.exit_)),
      status_(std::exchange(other.status_, std::nullopt)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this == &other) return *this;
  if (running()) terminate(0);
  pid_ = std::exchange(other.pid_, -1);
  group_ = other.group_;
  exit_ = std::move(other.exit_);
  status_ = std::exchange(other.status_, std::nullopt);
  return *this;
}

pid_t ChildProcess::release() {
  exit_.reset();
  status_.reset();
  return std::exchange(pid_, -1);
}

// Reaps the child if it has ended; true once it is reaped. Throws SystemError.
bool ChildProcess::reapNow() {
  if (!running()) return true;
  for (;;) {
    int raw = 0;
    const pid_t answer = ::waitpid(pid_, &raw, WNOHANG);
    if (answer == pid_) {
      status_ = ExitStatus{raw};
      // A pidfd stays readable after its process ended; nobody should poll it any longer.
      exit_.reset();
      return true;
    }
    if (answer == 0) return false;
    if (errno != EINTR) throwSystemError("waitpid");
  }
}

std::optional<ExitStatus> ChildProcess::wait(double seconds) {
  if (pid_ <= 0) throw SystemError("waitpid", ECHILD);
  const double deadline = detail::monotonicSeconds() + seconds;
  for (;;) {
    if (reapNow()) return status_;
    const double left = deadline - detail::monotonicSeconds();
    if (!(left > 0)) return std::nullopt;
    const double pause = std::min(left * 1000, static_cast<double>(std::numeric_limits<int>::max()));
    const int milliseconds = static_cast<int>(std::ceil(pause));
    if (exit_.valid()) {
      pollfd ended{exit_.get(), POLLIN, 0};
      // An interruption or an error only ends this pause; the loop looks again.
      (void)::poll(&ended, 1, milliseconds);
    } else {
      ::usleep(static_cast<useconds_t>(std::min(milliseconds, kProbeMilliseconds)) * 1000);
    }
  }
}

ExitStatus ChildProcess::wait() {
  return *wait(std::numeric_limits<double>::infinity());
}

void ChildProcess::signal(int number) const {
  if (!running()) return;
  signalNoThrow(number);
}

void ChildProcess::signalNoThrow(int number) const noexcept {
  if (group_ == ProcessGroup::Own && ::kill(-pid_, number) == 0) return;
  // A shared group is the parent's own, which must not be signalled; an own group that is gone
  // (the child moved to another) leaves the child alone to reach.
  ::kill(pid_, number);
}

// Whether anything of the child's own group is still there (a zombie counts).
bool ChildProcess::groupAlive() const noexcept {
  if (group_ == ProcessGroup::Own) return ::kill(-pid_, 0) == 0 || errno != ESRCH;
  return running();
}

void ChildProcess::terminate(double graceSeconds) noexcept {
  if (pid_ <= 0) return;
  if (!running() && group_ == ProcessGroup::Shared) return;
  if (graceSeconds > 0 && groupAlive()) {
    signalNoThrow(SIGTERM);
    const double until = detail::monotonicSeconds() + graceSeconds;
    while (detail::monotonicSeconds() < until) {
      try {
        reapNow();
      } catch (const SystemError&) {
        break;
      }
      if (!groupAlive()) break;
      ::usleep(kProbeMilliseconds * 1000);
    }
  }
  if (groupAlive()) {
    if (group_ == ProcessGroup::Own) ::kill(-pid_, SIGKILL);
    if (running()) ::kill(pid_, SIGKILL);
  }
  while (running()) {
    int raw = 0;
    const pid_t answer = ::waitpid(pid_, &raw, 0);
    if (answer < 0 && errno == EINTR) continue;
    // Reaped by us, or not ours to reap any more (ECHILD): either way it is over.
    status_ = ExitStatus{answer == pid_ ? raw : 0};
    exit_.reset();
  }
}

}  // namespace base
