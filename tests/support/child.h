#pragma once

// A process a test starts: a program under test, a stand-in, a server or a tool. It is killed and
// reaped when its owner goes, whatever the test did.

#include <sys/types.h>

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/child_process.h"
#include "base/descriptor.h"

namespace tavisk::testing {

// A child process with optional pipes to its standard input and output.
class Child {
 public:
  struct Options {
    std::vector<std::string> args;  // the program (looked up in PATH) first
    std::map<std::string, std::string> env;  // added to (or replacing in) the environment; "" removes
    bool pipeIn = false;
    bool pipeOut = false;
    std::string errPath;  // standard error is appended here ("" for /dev/null)
    std::optional<int> keepFd;  // a descriptor the child inherits
    int outputPipeBytes = 0;  // with pipeOut: the pipe's capacity (0: the system's default)
    std::string outPath{};  // without pipeOut: standard output goes here, truncated ("" for /dev/null)
    // Own: the child leads a group of its own, and stopping it reaches whatever it started there.
    base::ProcessGroup group = base::ProcessGroup::Shared;
  };
  // A program that cannot be started leaves a Child without a pid; the test that needs it finds out.
  explicit Child(const Options& options);
  // Kills (SIGKILL) and reaps a child still running.
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // -1 when the program could not be started.
  pid_t pid() const { return child_.pid(); }
  bool writeLine(const std::string& line);
  // The next line of standard output, waiting up to timeout; nothing at the end or on timeout.
  std::optional<std::string> readLine(double timeoutSeconds);
  // The lines available now, without waiting.
  std::vector<std::string> readAvailable();
  // Waits for the exit; the status (exit code, or 128 + signal), or nothing on timeout.
  std::optional<int> wait(double timeoutSeconds);
  void kill(int signal);
  // SIGTERM, up to graceSeconds for the child (and its group) to go, then SIGKILL; reaped after.
  void stop(double graceSeconds);
  // From now on each read takes at most `bytes` after a pause: a plug-in that reads slowly.
  void readSlowly(std::size_t bytes, double pauseSeconds);
  // Closes our end of the child's standard output: a plug-in that stopped listening.
  void closeOutput();

 private:
  bool fill(double timeoutSeconds);

  base::ChildProcess child_;
  base::Descriptor in_;
  base::Descriptor out_;
  std::string buffer_;
  bool eof_ = false;
  std::size_t readBytes_ = 4096;
  double readPause_ = 0;
};

}  // namespace tavisk::testing
