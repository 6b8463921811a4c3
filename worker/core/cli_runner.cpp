#include "cli_runner.h"

#include "failure.h"
#include "process_state.h"
#include "base/child_process.h"
#include "base/pipe.h"
#include "base/system_error.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace tavisk {

namespace {

constexpr std::size_t kReadChunk = 16384;
constexpr int kPassMilliseconds = 5;

struct Stream {
  base::Descriptor fd;
  bool ended = false;
  std::string bytes;
};

base::Pipe pipeFor(const char* message) {
  try {
    return base::openPipe();
  } catch (const base::SystemError& error) {
    throw Failure(message, error.number());
  }
}

// One run: its pipes, child and outputs, released on every way out.
class Run {
 public:
  Run() = default;
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  ~Run() {
    // Only an unexpected error (say, out of memory while collecting) can leave the child running.
    // The descriptors close themselves.
    if (child_.running()) child_.terminate(kTerminateGraceSeconds);
  }

  void launch(const std::string& cli, const std::vector<std::string>& arguments) {
    base::Pipe output = pipeFor("Cannot create stdout pipe");
    base::Pipe error = pipeFor("Cannot create stderr pipe");
    out_.fd = std::move(output.read);
    err_.fd = std::move(error.read);

    // No input, the pipes' write ends as outputs, every other descriptor closed (those the worker
    // inherited without close-on-exec from its own parent too), and a process group of its own,
    // which the worker can end as a whole.
    base::SpawnOptions options;
    options.arguments.push_back(cli);
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    options.input = base::Stream::null();
    options.output = base::Stream::descriptor(output.write.get());
    options.error = base::Stream::descriptor(error.write.get());
    options.group = base::ProcessGroup::Own;
    try {
      child_ = base::ChildProcess(options);
    } catch (const base::SystemError& failure) {
      // A child started with a set-up step missing could hold the wrong descriptors or escape
      // termination: every step's failure stops the launch.
      throw Failure("CLI launch failed", failure.number());
    }

    output.write.reset();
    error.write.reset();
    for (const Stream* stream : {&out_, &err_}) {
      try {
        base::setNonBlocking(stream->fd.get());
      } catch (const base::SystemError& failure) {
        fail("Cannot configure pipe", failure.number());
      }
    }
  }

  void collect(double deadline) {
    for (;;) {
      if (finished()) return;
      if (stopped.load() != 0) fail("Cancelled");
      if (!(deadline > monotonic())) fail("CLI timed out");
      drain(out_);
      drain(err_);
      if (child_.running()) probeChild();
      if (finished()) return;
      awaitActivity();
    }
  }

  CLIResult judge() {
    Json answer = parseJson(out_.bytes);
    need(answer.is_object(), "Invalid object");
    const std::optional<bool> ok = boolean(member(answer, "ok"));
    need(ok.has_value(), "CLI ok flag missing");
    need(child_.status()->raw == 0 || *ok == false, "CLI exit/result mismatch");
    return CLIResult{std::move(answer), std::move(err_.bytes)};
  }

 private:
  bool finished() const { return !child_.running() && out_.ended && err_.ended; }

  // The whole group is terminated and the child reaped before the error is raised.
  [[noreturn]] void fail(const char* message, int errorNumber = 0) {
    child_.terminate(kTerminateGraceSeconds);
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
    try {
      child_.wait(0);
    } catch (const base::SystemError& failure) {
      fail("CLI wait failed", failure.number());
    }
  }

  // Sleeps until a stream has data or ends, the child exits, or 5 ms pass. Without the child's exit
  // descriptor the 5 ms cadence alone finds its end.
  void awaitActivity() {
    pollfd watched[3];
    nfds_t count = 0;
    for (const Stream* stream : {&out_, &err_}) {
      if (!stream->ended) watched[count++] = pollfd{stream->fd.get(), POLLIN, 0};
    }
    if (child_.running() && child_.exitDescriptor() >= 0) watched[count++] = pollfd{child_.exitDescriptor(), POLLIN, 0};
    poll(watched, count, kPassMilliseconds);
  }

  Stream out_;
  Stream err_;
  base::ChildProcess child_;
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
