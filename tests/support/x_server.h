#pragma once

// What the picker's end-to-end tests stand up on a real X server: the server itself (Xvfb on a
// display of its own choosing), a window manager on request, the stand-in renderer, a host process
// and the picker, each a child that is killed and reaped when its owner goes.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/child_process.h"
#include "base/descriptor.h"
#include "json_io.h"

namespace picker::e2e {

// A child process with optional pipes to its standard input and output.
class Child {
 public:
  struct Options {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;  // added to (or replacing in) the environment
    bool pipeIn = false;
    bool pipeOut = false;
    std::string errPath;  // standard error goes here ("" for /dev/null)
    std::optional<int> keepFd;  // a descriptor the child inherits
    int outputPipeBytes = 0;  // with pipeOut: the pipe's capacity (0: the system's default)
  };
  explicit Child(const Options& options);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return child_.pid(); }
  bool writeLine(const std::string& line);
  // The next line of standard output, waiting up to timeout; nothing at the end or on timeout.
  std::optional<std::string> readLine(double timeoutSeconds);
  // The lines available now, without waiting.
  std::vector<std::string> readAvailable();
  // Waits for the exit; the status (exit code, or 128 + signal), or nothing on timeout.
  std::optional<int> wait(double timeoutSeconds);
  void kill(int signal);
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

// Child::Options::env that gives a child exactly this environment ("NAME=value" entries, as a
// desktop session hands out) on the display.
std::map<std::string, std::string> exactEnvironment(const std::vector<std::string>& environment,
                                                    const std::string& display);

// Polls the condition until it holds or the timeout passes.
bool waitFor(const std::function<bool()>& condition, double timeoutSeconds);

enum class WindowManager { Bare, Openbox };
// "bare" or "openbox": the name of a test's parameter and of its artifacts.
std::string wmName(WindowManager wm);
// Hidden: the server runs without the Generic Event extension, so that no XInput 2 event can
// reach a client (Xvfb cannot leave XInput itself out).
enum class XInputEvents { Delivered, Hidden };

// Xvfb on a free display (one of TAVISK_TEST_DISPLAYS when set), and a window manager when asked for.
class XServer {
 public:
  XServer(WindowManager wm, const std::string& scratch, XInputEvents xinput = XInputEvents::Delivered);
  ~XServer();
  bool ok() const { return ok_; }
  const std::string& display() const { return display_; }
  void stop();  // the server goes away (a fault the picker must survive)
  // Kills the window manager and starts a new one, as a desktop whose window manager crashed and
  // came back; false when there is none or the new one does not come up.
  bool restartWindowManager();

 private:
  std::unique_ptr<Child> xvfb_;
  std::unique_ptr<Child> wm_;
  bool startWindowManager();

  std::string scratch_;
  std::string display_;
  bool ok_ = false;
};

}  // namespace picker::e2e
