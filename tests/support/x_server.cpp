#include "x11_session.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "base/pipe.h"
#include "base/system_error.h"
#include "platform/clock.h"
#include "properties.h"
#include "test_session.h"

extern char** environ;

namespace picker::e2e {

Child::Child(const Options& options) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    std::size_t eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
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
  spawn.environment.emplace();
  for (const auto& [key, value] : env) spawn.environment->push_back(key + "=" + value);
  // A child that cannot be started has no pid; the test that needs it finds out.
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
    }
    spawn.error = base::Stream::file(options.errPath.empty() ? "/dev/null" : options.errPath, base::FileMode::Append);
    if (options.keepFd) spawn.keep.push_back(*options.keepFd);
    child_ = base::ChildProcess(spawn);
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
  return ::write(in_.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

bool Child::fill(double timeoutSeconds) {
  if (!out_.valid() || eof_) return false;
  pollfd fd{out_.get(), POLLIN, 0};
  if (::poll(&fd, 1, static_cast<int>(timeoutSeconds * 1000)) <= 0) return false;
  if (readPause_ > 0) std::this_thread::sleep_for(std::chrono::duration<double>(readPause_));
  char chunk[4096];
  ssize_t n = ::read(out_.get(), chunk, std::min(sizeof chunk, readBytes_));
  if (n == 0) eof_ = true;
  if (n <= 0) return false;
  buffer_.append(chunk, static_cast<std::size_t>(n));
  return true;
}

std::optional<std::string> Child::readLine(double timeoutSeconds) {
  double deadline = platform::uptimeSeconds() + timeoutSeconds;
  while (true) {
    std::size_t end = buffer_.find('\n');
    if (end != std::string::npos) {
      std::string line = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      return line;
    }
    double left = deadline - platform::uptimeSeconds();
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

void Child::readSlowly(std::size_t bytes, double pauseSeconds) {
  readBytes_ = std::max<std::size_t>(bytes, 1);
  readPause_ = pauseSeconds;
}

void Child::closeOutput() {
  out_.reset();
  eof_ = true;
}

std::map<std::string, std::string> exactEnvironment(const std::vector<std::string>& environment,
                                                    const std::string& display) {
  std::map<std::string, std::string> env;
  // An empty value removes the variable: everything of ours goes unless the session names it.
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    std::size_t eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = "";
  }
  for (const std::string& entry : environment) {
    std::size_t eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  env["DISPLAY"] = display;
  return env;
}

bool waitFor(const std::function<bool()>& condition, double timeoutSeconds) {
  double deadline = platform::uptimeSeconds() + timeoutSeconds;
  while (!condition()) {
    if (platform::uptimeSeconds() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::string wmName(WindowManager wm) { return wm == WindowManager::Openbox ? "openbox" : "bare"; }

XServer::XServer(WindowManager wm, const std::string& scratch, XInputEvents xinput) : scratch_(scratch) {
  for (const std::string& name : platform::linux_desktop::testing::testDisplayNames()) {
    base::Pipe ready;
    try {
      ready = base::openPipe();
    } catch (const base::SystemError&) {
      return;
    }
    Child::Options options;
    options.args = {"Xvfb", "-displayfd", std::to_string(ready.write.get()), "-screen", "0", "1280x800x24", "-nolisten", "tcp"};
    if (!name.empty()) options.args.insert(options.args.begin() + 1, name);
    if (xinput == XInputEvents::Hidden) {
      options.args.push_back("-extension");
      options.args.push_back("Generic Event Extension");
    }
    options.errPath = scratch + "/xvfb.log";
    // Close-on-exec here; the server alone inherits it.
    options.keepFd = ready.write.get();
    xvfb_ = std::make_unique<Child>(options);
    ready.write.reset();
    // The server names its display once it is ready; one already taken ends it at once.
    std::string number;
    double deadline = platform::uptimeSeconds() + 60;
    while (platform::uptimeSeconds() < deadline) {
      pollfd fd{ready.read.get(), POLLIN, 0};
      if (::poll(&fd, 1, 200) <= 0) continue;
      char c = 0;
      if (::read(ready.read.get(), &c, 1) != 1) break;
      if (c == '\n') break;
      number.push_back(c);
    }
    ready.read.reset();
    if (!number.empty()) {
      display_ = ":" + number;
      break;
    }
    xvfb_.reset();
  }
  if (display_.empty()) return;
  if (wm == WindowManager::Openbox && !startWindowManager()) return;
  ok_ = true;
}

bool XServer::startWindowManager() {
  Child::Options wmOptions;
  wmOptions.args = {"openbox", "--sm-disable"};
  wmOptions.env = {{"DISPLAY", display_}};
  wmOptions.errPath = scratch_ + "/openbox.log";
  wm_ = std::make_unique<Child>(wmOptions);
  Display* d = XOpenDisplay(display_.c_str());
  if (!d) return false;
  // Asking about the window a dead window manager left named is an error to ignore, not to die of.
  XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
  // The check window names itself: a stale property left by a window manager that died points at
  // a window that no longer exists.
  bool up = waitFor(
      [&] {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, AnyPropertyType, &type, &format, &count, &after, &data);
        Window named = count > 0 && data ? static_cast<Window>(*reinterpret_cast<unsigned long*>(data)) : 0;
        if (data) XFree(data);
        if (!named) return false;
        XWindowAttributes attributes;
        return XGetWindowAttributes(d, named, &attributes) != 0;
      },
      60);
  XCloseDisplay(d);
  XSetErrorHandler(previous);
  return up;
}

// A window manager names its check window before it has framed the windows already on the screen,
// and a click on a window it has not taken back yet goes unseen: the restart is over once every
// earlier client that still exists is managed again.
bool XServer::restartWindowManager() {
  if (!wm_) return false;
  Display* d = XOpenDisplay(display_.c_str());
  if (!d) return false;
  const Atom clientList = XInternAtom(d, "_NET_CLIENT_LIST", False);
  const std::vector<Window> before = platform::x11::windowListProperty(d, DefaultRootWindow(d), clientList);
  wm_->kill(SIGKILL);
  bool up = wm_->wait(30).has_value();
  // The dead window manager's list stays on the root until the next one writes its own.
  XDeleteProperty(d, DefaultRootWindow(d), clientList);
  XSync(d, False);
  up = up && startWindowManager();
  XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  up = up && waitFor(
                 [&] {
                   const std::vector<Window> now = platform::x11::windowListProperty(d, DefaultRootWindow(d), clientList);
                   return std::all_of(before.begin(), before.end(), [&](Window window) {
                     XWindowAttributes attributes;
                     return std::find(now.begin(), now.end(), window) != now.end() ||
                            !XGetWindowAttributes(d, window, &attributes);
                   });
                 },
                 30);
  XSetErrorHandler(previous);
  XCloseDisplay(d);
  return up;
}

XServer::~XServer() { stop(); }

void XServer::stop() {
  wm_.reset();
  if (xvfb_) {
    xvfb_->kill(SIGTERM);
    xvfb_->wait(30);
  }
  xvfb_.reset();
}

}  // namespace picker::e2e
