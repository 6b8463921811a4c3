/*
 * Starts one child program and hands its output and its end to a caller that waits on descriptors.
 * start() spawns it with pipes whose read ends do not block; the drain methods then empty them as
 * far as they go, and tryReap() collects the exit. End of output and exit come independently, so
 * each is tracked on its own.
 */
#include "worker_process.h"

#include "base/pipe.h"
#include "base/system_error.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace pluginsim {

std::string WorkerProcess::start(const std::vector<std::string>& arguments, StandardOutput output) {
  try {
    base::Pipe error = base::openPipe();
    base::setNonBlocking(error.read.get());
    std::optional<base::Pipe> out;
    if (output == StandardOutput::Capture) {
      out = base::openPipe();
      base::setNonBlocking(out->read.get());
    }
    base::SpawnOptions options;
    options.arguments = arguments;
    options.input = base::Stream::null();
    options.error = base::Stream::descriptor(error.write.get());
    if (out) options.output = base::Stream::descriptor(out->write.get());
    child_ = base::ChildProcess(options);
    // Taken over only after the spawn succeeded: a failed start leaves these members as they were.
    stderr_ = std::move(error.read);
    if (out) stdout_ = std::move(out->read);
  } catch (const base::SystemError& failure) {
    return std::strerror(failure.number());
  }
  return "";
}

void WorkerProcess::signal(int number) const { child_.signal(number); }

std::optional<WorkerExit> WorkerProcess::tryReap() {
  if (!child_.running()) return std::nullopt;
  std::optional<base::ExitStatus> ended;
  try {
    ended = child_.wait(0);
  } catch (const base::SystemError&) {
    // To the caller a failed wait looks like a child that has not ended.
    return std::nullopt;
  }
  if (!ended) return std::nullopt;
  WorkerExit exit;
  if (ended->exited()) exit.status = ended->code();
  if (ended->signalled()) exit.signal = ended->signal();
  return exit;
}

void WorkerProcess::drainStderr(std::string& into, std::size_t limit) {
  if (!stderr_.valid()) return;
  char buffer[4096];
  while (true) {
    const ssize_t count = ::read(stderr_.get(), buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count == 0) stderr_.reset();
    // Nothing more for now (or a grandchild still holds the pipe): the rest is not waited for.
    if (count <= 0) return;
    // Bytes past the limit are still read, then dropped, so that a full pipe does not stall the
    // child. With limit 10 and 8 bytes held, a read of 5 appends 2; the inner min keeps the
    // unsigned difference from wrapping.
    const std::size_t room = limit - std::min(limit, into.size());
    into.append(buffer, std::min(room, static_cast<std::size_t>(count)));
  }
}

void WorkerProcess::drainStdout(std::string& into) {
  if (!stdout_.valid()) return;
  char buffer[4096];
  while (true) {
    const ssize_t count = ::read(stdout_.get(), buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count == 0) stdout_.reset();
    if (count <= 0) return;
    into.append(buffer, static_cast<std::size_t>(count));
  }
}

}  // namespace pluginsim
