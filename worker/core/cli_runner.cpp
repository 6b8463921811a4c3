#include "cli_runner.h"

#include "descriptor.h"
#include "failure.h"
#include "process_state.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tavisk {

namespace {

constexpr std::size_t kReadChunk = 16384;
constexpr int kPassMilliseconds = 5;
constexpr useconds_t kGraceProbeMicroseconds = 10000;

// The C vectors handed to posix_spawn: copies of the strings and their null-terminated pointers.
class CStrings {
 public:
  explicit CStrings(std::vector<std::string> strings) : strings_(std::move(strings)) {
    for (std::string& s : strings_) pointers_.push_back(s.data());
    pointers_.push_back(nullptr);
  }
  char* const* get() { return pointers_.data(); }

 private:
  std::vector<std::string> strings_;
  std::vector<char*> pointers_;
};

std::vector<std::string> environmentStrings() {
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) result.emplace_back(*entry);
  return result;
}

}  // namespace

SpawnSetup::SpawnSetup(const Pipes& pipes) {
  // A constructor that throws gets no destructor call: what was set up is released here.
  try {
    build(pipes);
  } catch (...) {
    release();
    throw;
  }
}

SpawnSetup::~SpawnSetup() { release(); }

void SpawnSetup::build(const Pipes& pipes) {
  step(posix_spawn_file_actions_init(&actions_));
  actionsMade_ = true;
  step(posix_spawnattr_init(&attributes_));
  attributesMade_ = true;
  step(posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0));
  step(posix_spawn_file_actions_adddup2(&actions_, pipes.outWrite, 1));
  step(posix_spawn_file_actions_adddup2(&actions_, pipes.errWrite, 2));
  for (const int fd : {pipes.outRead, pipes.outWrite, pipes.errRead, pipes.errWrite}) {
    step(posix_spawn_file_actions_addclose(&actions_, fd));
  }
  // Every descriptor the worker opens is close-on-exec; those it inherited from its own parent
  // without the flag stay out of the CLI as well, so the child holds only its three streams.
  step(posix_spawn_file_actions_addclosefrom_np(&actions_, 3));
  // A process group of its own, which the worker can end as a whole.
  step(posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETPGROUP));
  step(posix_spawnattr_setpgroup(&attributes_, 0));
}

void SpawnSetup::release() {
  if (actionsMade_) posix_spawn_file_actions_destroy(&actions_);
  if (attributesMade_) posix_spawnattr_destroy(&attributes_);
  actionsMade_ = false;
  attributesMade_ = false;
}

void SpawnSetup::step(int result) {
  // A child started with a step missing could hold the wrong descriptors or escape termination.
  if (result != 0) throw Failure("CLI launch failed", result);
}

namespace {

struct Stream {
  Descriptor fd;
  bool ended = false;
  std::string bytes;
};

// One run: its pipes, child and outputs, released on every way out.
class Run {
 public:
  Run() = default;
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  ~Run() {
    // Only an unexpected error (say, out of memory while collecting) can leave the child running.
    // The descriptors close themselves.
    if (pid_ > 0 && !reaped_) terminate();
  }

  void launch(const std::string& cli, const std::vector<std::string>& arguments) {
    int pipe[2];
    if (pipe2(pipe, O_CLOEXEC) != 0) throw Failure("Cannot create stdout pipe", errno);
    out_.fd = Descriptor(pipe[0]);
    outWrite_ = Descriptor(pipe[1]);
    if (pipe2(pipe, O_CLOEXEC) != 0) throw Failure("Cannot create stderr pipe", errno);
    err_.fd = Descriptor(pipe[0]);
    errWrite_ = Descriptor(pipe[1]);

    std::vector<std::string> argv{cli};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    CStrings argumentVector(std::move(argv));
    CStrings environmentVector(environmentStrings());

    const SpawnSetup setup(Pipes{out_.fd.get(), outWrite_.get(), err_.fd.get(), errWrite_.get()});
    pid_t child = -1;
    const int spawned = posix_spawn(&child, cli.c_str(), setup.actions(), setup.attributes(), argumentVector.get(),
                                    environmentVector.get());
    if (spawned != 0) throw Failure("CLI launch failed", spawned);
    pid_ = child;

    outWrite_.reset();
    errWrite_.reset();
    for (const int fd : {out_.fd.get(), err_.fd.get()}) {
      const int flags = fcntl(fd, F_GETFL);
      if (flags == -1 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) == -1) fail("Cannot configure pipe", errno);
    }
    // The child's exit as a pollable descriptor, so that a run that ends is collected at once. Without
    // it the collecting loop still keeps its 5 ms cadence.
    pidfd_ = Descriptor(static_cast<int>(syscall(SYS_pidfd_open, pid_, 0)));
  }

  void collect(double deadline) {
    for (;;) {
      if (finished()) return;
      if (stopped.load() != 0) fail("Cancelled");
      if (!(deadline > monotonic())) fail("CLI timed out");
      drain(out_);
      drain(err_);
      if (!reaped_) probeChild();
      if (finished()) return;
      awaitActivity();
    }
  }

  CLIResult judge() {
    Json answer = parseJson(out_.bytes);
    need(answer.is_object(), "Invalid object");
    const std::optional<bool> ok = boolean(member(answer, "ok"));
    need(ok.has_value(), "CLI ok flag missing");
    need(status_ == 0 || *ok == false, "CLI exit/result mismatch");
    return CLIResult{std::move(answer), std::move(err_.bytes)};
  }

 private:
  bool finished() const { return reaped_ && out_.ended && err_.ended; }

  [[noreturn]] void fail(const char* message, int errorNumber = 0) {
    terminate();
    throw Failure(message, errorNumber);
  }

  void drain(Stream& stream) {
    char buffer[kReadChunk];
    while (!stream.ended) {
      const ssize_t count = read(stream.fd.get(), buffer, sizeof buffer);
      if (count > 0) {
        stream.bytes.append(buffer, static_cast<std::size_t>(count));
        if (stream.bytes.size() > resultLimit) fail("CLI output exceeds limit");
        continue;
      }
      if (count == 0) {
        stream.ended = true;
        stream.fd.reset();
        return;
      }
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      fail("CLI output read failed", errno);
    }
  }

  void probeChild() {
    int status = 0;
    const pid_t answer = waitpid(pid_, &status, WNOHANG);
    if (answer == pid_) {
      reaped_ = true;
      status_ = status;
      pidfd_.reset();
      return;
    }
    if (answer < 0 && errno != EINTR) fail("CLI wait failed", errno);
  }

  // Sleeps until a stream has data or ends, the child exits, or 5 ms pass.
  void awaitActivity() {
    pollfd watched[3];
    nfds_t count = 0;
    for (const Stream* stream : {&out_, &err_}) {
      if (!stream->ended) watched[count++] = pollfd{stream->fd.get(), POLLIN, 0};
    }
    if (!reaped_ && pidfd_.valid()) watched[count++] = pollfd{pidfd_.get(), POLLIN, 0};
    poll(watched, count, kPassMilliseconds);
  }

  // SIGTERM to the whole group, SIGKILL to whatever outlives the grace period, and the child reaped.
  void terminate() {
    kill(-pid_, SIGTERM);
    const double until = monotonic() + kTerminateGraceSeconds;
    while (monotonic() < until) {
      if (!reaped_) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
          reaped_ = true;
          status_ = status;
        }
      }
      if (kill(-pid_, 0) != 0 && errno == ESRCH) break;
      usleep(kGraceProbeMicroseconds);
    }
    if (kill(-pid_, 0) == 0) kill(-pid_, SIGKILL);
    while (!reaped_) {
      int status = 0;
      const pid_t answer = waitpid(pid_, &status, 0);
      if (answer < 0 && errno == EINTR) continue;
      reaped_ = true;
      status_ = status;
    }
  }

  Stream out_;
  Stream err_;
  Descriptor outWrite_;
  Descriptor errWrite_;
  Descriptor pidfd_;
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
};

}  // namespace

CLIResult runCLI(const std::string& cli, const std::vector<std::string>& arguments,
                 std::optional<double> notAfter, double runSeconds) {
  cancelled();
  if (notAfter.has_value()) need(*notAfter > monotonic(), "CLI timed out");

  Run run;
  run.launch(cli, arguments);
  double deadline = monotonic() + runSeconds;
  if (notAfter.has_value() && *notAfter < deadline) deadline = *notAfter;
  run.collect(deadline);
  return run.judge();
}

}  // namespace tavisk
