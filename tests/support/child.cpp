/*
 * Starts a program with its standard streams wired to pipes, files or /dev/null, then lets a test
 * talk to it line by line, signal it and collect its exit status. Output travels from the pipe
 * through fill() into buffer_, and readLine() cuts finished lines from there. eof_ records that no
 * more output will come, so readers stop waiting. A failed start is swallowed here and shows later
 * as a missing pid.
 */
#include "support/child.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "base/pipe.h"
#include "base/system_error.h"
#include "support/environment.h"

namespace tavisk::testing {

namespace {

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

Child::Child(const Options& options) {
  std::map<std::string, std::string> env = currentEnvironment();
  for (const auto& [key, value] : options.env) {
    if (value.empty()) {
      env.erase(key);
    } else {
      env[key] = value;
    }
  }
  base::SpawnOptions spawn;
  spawn.arguments = options.args;
  spawn.lookup = base::ProgramLookup::SearchPath;
  spawn.group = options.group;
  spawn.environment.emplace();
  for (const auto& [key, value] : env) spawn.environment->push_back(key + "=" + value);
  try {
    std::optional<base::Pipe> input;
    std::optional<base::Pipe> output;
    spawn.input = base::Stream::null();
    spawn.output = base::Stream::null();
    if (options.pipeIn) {
      input = base::openPipe();
      spawn.input = base::Stream::descriptor(input->read.get());
    }
    if (options.pipeOut) {
      output = base::openPipe();
      spawn.output = base::Stream::descriptor(output->write.get());
    } else if (!options.outPath.empty()) {
      spawn.output = base::Stream::file(options.outPath, base::FileMode::Truncate);
    }
    spawn.error = base::Stream::file(options.errPath.empty() ? "/dev/null" : options.errPath, base::FileMode::Append);
    if (options.keepFd) spawn.keep.push_back(*options.keepFd);
    child_ = base::ChildProcess(spawn);
    // The child's ends of the pipes close with the locals when this block ends. Our reads can then
    // see the end of the output once the last process holding the write end is gone.
    if (input) in_ = std::move(input->write);
    if (output) {
      out_ = std::move(output->read);
      base::setNonBlocking(out_.get());
      if (options.outputPipeBytes > 0) ::fcntl(out_.get(), F_SETPIPE_SZ, options.outputPipeBytes);
    }
  } catch (const base::SystemError&) {
  }
}

Child::~Child() {
  in_.reset();
  if (child_.running()) child_.terminate(0);
}

bool Child::writeLine(const std::string& line) {
  if (!in_.valid()) return false;
  std::string text = line + "\n";
  // A short write counts as failure, though the part written has already gone to the child.
  return ::write(in_.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

bool Child::fill(double timeoutSeconds) {
  if (!out_.valid() || eof_) return false;
  pollfd fd{out_.get(), POLLIN, 0};
  if (::poll(&fd, 1, static_cast<int>(timeoutSeconds * 1000)) <= 0) return false;
  if (readPause_ > 0) std::this_thread::sleep_for(std::chrono::duration<double>(readPause_));
  char chunk[4096];
  ssize_t n = ::read(out_.get(), chunk, std::min(sizeof chunk, readBytes_));
  // End of output is told apart from a timeout or a read error: all three return false, but just
  // this one sets eof_.
  if (n == 0) eof_ = true;
  if (n <= 0) return false;
  buffer_.append(chunk, static_cast<std::size_t>(n));
  return true;
}

std::optional<std::string> Child::readLine(double timeoutSeconds) {
  double deadline = now() + timeoutSeconds;
  while (true) {
    // The buffer is searched before the deadline and eof_ are looked at, so a timeout of 0 still
    // yields a line read earlier, and lines left after the end still come out. An unfinished tail
    // stays in the buffer.
    std::size_t end = buffer_.find('\n');
    if (end != std::string::npos) {
      std::string line = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      return line;
    }
    double left = deadline - now();
    if (left <= 0 || eof_) return std::nullopt;
    fill(std::min(left, 0.1));
  }
}

std::vector<std::string> Child::readAvailable() {
  while (fill(0)) {
  }
  std::vector<std::string> lines;
  while (std::optional<std::string> line = readLine(0)) lines.push_back(*line);
  return lines;
}

std::optional<int> Child::wait(double timeoutSeconds) {
  if (child_.pid() <= 0) return std::nullopt;
  try {
    const std::optional<base::ExitStatus> status = child_.wait(timeoutSeconds);
    if (status) return status->shellCode();
  } catch (const base::SystemError&) {
  }
  return std::nullopt;
}

void Child::kill(int signal) { child_.signal(signal); }

void Child::stop(double graceSeconds) { child_.terminate(graceSeconds); }

void Child::readSlowly(std::size_t bytes, double pauseSeconds) {
  // A read of 0 bytes returns 0, which fill() would take for the end of the output, hence at least
  // 1.
  readBytes_ = std::max<std::size_t>(bytes, 1);
  readPause_ = pauseSeconds;
}

void Child::closeOutput() {
  out_.reset();
  // Without this, readLine() would keep looping until its deadline on a closed descriptor.
  eof_ = true;
}

}  // namespace tavisk::testing
