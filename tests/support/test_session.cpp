/*
 * Builds a private session in a fixed order: the home folder, the X server if asked for, then the
 * bus. environment() describes whatever exists at that moment, so the bus is started with the
 * display but without a bus address, and later children get both. A step that fails leaves its
 * reason in error_ and ok_ false. The destructor stops things in reverse and removes the folder
 * last.
 */
#include "support/test_session.h"

#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <system_error>

#include "base/pipe.h"
#include "base/system_error.h"
#include "support/environment.h"

namespace tavisk::testing {

namespace {

// Reads one line from the descriptor within the timeout.
std::string readLine(int fd, double timeoutSeconds) {
  // Reads byte by byte, so nothing after the newline is taken from the descriptor. At the end of
  // the data or on timeout it returns what has arrived so far, possibly nothing.
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char c = 0;
    if (::read(fd, &c, 1) <= 0) break;
    if (c == '\n') return line;
    line.push_back(c);
  }
  return line;
}

// Started in a process group of their own, so that stopping one reaches whatever it started.
Child::Options sessionChild(std::vector<std::string> args, const std::vector<std::string>& environment) {
  Child::Options options;
  options.args = std::move(args);
  options.env = exactEnvironment(environment);
  options.group = base::ProcessGroup::Own;
  return options;
}

}  // namespace

TestSession::TestSession(Display display) {
  char pattern[] = "/tmp/tavisk-session-XXXXXX";
  if (!::mkdtemp(pattern)) {
    error_ = "mkdtemp failed";
    return;
  }
  home_ = pattern;
  std::error_code failed;
  std::filesystem::create_directories(home_ + "/runtime", failed);
  // The XDG rules want the runtime folder open to its owner alone, mode 0700.
  if (!failed) std::filesystem::permissions(home_ + "/runtime", std::filesystem::perms::owner_all, failed);
  if (failed) {
    error_ = "cannot make the runtime folder: " + failed.message();
    return;
  }
  if (display == Display::Xvfb) {
    server_ = std::make_unique<XServer>(WindowManager::Bare, home_);
    if (!server_->ok()) {
      error_ = "Xvfb did not start";
      return;
    }
    display_ = server_->display();
  }
  // Started after display_ is set, so the services the bus activates inherit the display too.
  if (!startBus()) return;
  ok_ = true;
}

TestSession::~TestSession() {
  // The bus first, with a moment to end as asked: the accessibility bus launcher it started ends
  // with it.
  if (bus_) bus_->stop(10);
  bus_.reset();
  server_.reset();
  std::error_code ignored;
  if (!home_.empty()) std::filesystem::remove_all(home_, ignored);
}

bool TestSession::startBus() {
  // The bus tells its address on a pipe of its own, which its activated services do not inherit.
  base::Pipe address;
  try {
    address = base::openPipe();
  } catch (const base::SystemError& failure) {
    error_ = failure.what();
    return false;
  }
  Child::Options options = sessionChild(
      {"dbus-daemon", "--session", "--nofork", "--print-address=" + std::to_string(address.write.get())}, environment());
  options.errPath = home_ + "/bus.log";
  // The number in --print-address has to name an open descriptor in the child, so the write end is
  // kept across the start.
  options.keepFd = address.write.get();
  bus_ = std::make_unique<Child>(options);
  // With our copy closed, a daemon that dies early ends the pipe, and readLine() returns at once
  // instead of waiting out its 30 seconds.
  address.write.reset();
  busAddress_ = readLine(address.read.get(), 30);
  if (bus_->pid() <= 0 || busAddress_.empty()) {
    error_ = "dbus-daemon did not start";
    return false;
  }
  return true;
}

std::vector<std::string> TestSession::environment() const {
  // The user's own values are dropped first and those the session has are added back below.
  // NO_AT_BRIDGE, GTK_MODULES and XDG_CURRENT_DESKTOP are not replaced, so children start without
  // them.
  std::vector<std::string> env = currentEnvironmentWithout(
      {"DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
       "XDG_DATA_HOME", "GSETTINGS_BACKEND", "NO_AT_BRIDGE", "GTK_MODULES", "XDG_CURRENT_DESKTOP"});
  env.push_back("HOME=" + home_);
  env.push_back("XDG_RUNTIME_DIR=" + home_ + "/runtime");
  env.push_back("XDG_CONFIG_HOME=" + home_ + "/config");
  env.push_back("XDG_CACHE_HOME=" + home_ + "/cache");
  env.push_back("XDG_DATA_HOME=" + home_ + "/data");
  // Settings stay in the session's memory instead of the user's real configuration.
  env.push_back("GSETTINGS_BACKEND=memory");
  if (!display_.empty()) env.push_back("DISPLAY=" + display_);
  if (!busAddress_.empty()) env.push_back("DBUS_SESSION_BUS_ADDRESS=" + busAddress_);
  return env;
}

void TestSession::exportToEnvironment() const {
  // The list is a finished copy before the loop begins, so setenv() does not disturb the walk over
  // environ.
  for (const std::string& entry : environment()) {
    std::size_t eq = entry.find('=');
    ::setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
  }
}

bool TestSession::setAccessibilityEnabled(bool enabled) const {
  Child gdbus(sessionChild({"gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus",
                            "--method", "org.freedesktop.DBus.Properties.Set", "org.a11y.Status", "IsEnabled",
                            enabled ? "<true>" : "<false>"},
                           environment()));
  // The call to org.a11y.Bus makes the session bus start the launcher if needed. A timeout
  // compares unequal to 0 and answers false.
  return gdbus.wait(30) == 0;
}

}  // namespace tavisk::testing
