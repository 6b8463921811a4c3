#include "test_session.h"

#include "test_support.h"

#include "base/pipe.h"
#include "base/system_error.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

extern char** environ;

namespace platform::linux_desktop::testing {

namespace {

// Reads one line from the descriptor within the timeout.
std::string readLine(int fd, double timeoutSeconds) {
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char c = 0;
    ssize_t n = ::read(fd, &c, 1);
    if (n <= 0) break;
    if (c == '\n') return line;
    line.push_back(c);
  }
  return line;
}

std::vector<std::string> currentEnvironmentWithout(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    bool drop = false;
    for (const std::string& name : names) {
      if (entry.compare(0, name.size() + 1, name + "=") == 0) drop = true;
    }
    if (!drop) out.push_back(entry);
  }
  return out;
}

// Started in a process group of its own, so that stopping it reaches whatever it started; the
// program is looked up in PATH. Standard output and error go to the files (or stay), and the
// descriptors to keep (a pipe's end the program reports on) are inherited under their numbers.
base::ChildProcess start(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                         const std::string& outPath, const std::string& errPath, std::vector<int> keep = {}) {
  base::SpawnOptions options;
  options.arguments = argv;
  options.environment = environment;
  options.lookup = base::ProgramLookup::SearchPath;
  options.group = base::ProcessGroup::Own;
  if (!outPath.empty()) options.output = base::Stream::file(outPath, base::FileMode::Truncate);
  if (!errPath.empty()) options.error = base::Stream::file(errPath, base::FileMode::Truncate);
  options.keep = std::move(keep);
  return base::ChildProcess(options);
}

// Waits for the child up to the timeout; kills it (SIGKILL, with its group) when it is still running
// then. Answers the exit status, or -1 when it did not exit by itself.
int finish(base::ChildProcess& child, double timeoutSeconds) {
  if (child.pid() <= 0) return -1;
  try {
    if (const std::optional<base::ExitStatus> status = child.wait(timeoutSeconds)) {
      return status->exited() ? status->code() : -1;
    }
  } catch (const base::SystemError&) {
    // Not ours to wait for (reaped elsewhere): nothing to signal either.
    (void)child.release();
    return -1;
  }
  child.terminate(0);
  return -1;
}

// SIGTERM to the child and its group, up to 10 s for the child to end, then SIGKILL.
void stop(base::ChildProcess& child) {
  if (!child.running()) return;
  child.signal(SIGTERM);
  finish(child, 10);
}

}  // namespace

std::vector<std::string> testDisplayNames() {
  const char* range = std::getenv("TAVISK_TEST_DISPLAYS");
  int first = 0;
  int last = 0;
  if (!range || std::sscanf(range, "%d-%d", &first, &last) != 2 || first < 0 || last < first) return {""};
  std::vector<std::string> names;
  for (int n = first; n <= last; ++n) {
    std::string name(1, ':');
    name.append(std::to_string(n));
    names.push_back(std::move(name));
  }
  return names;
}

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
            const std::string& outPath, const std::string& errPath) {
  try {
    return start(argv, environment, outPath, errPath).release();
  } catch (const base::SystemError&) {
    return -1;
  }
}

int waitChild(pid_t pid, double timeoutSeconds) {
  if (pid <= 0) return -1;
  base::ChildProcess child = base::ChildProcess::adopt(pid, base::ProcessGroup::Own);
  return finish(child, timeoutSeconds);
}

void stopChild(pid_t pid) {
  if (pid <= 0) return;
  base::ChildProcess child = base::ChildProcess::adopt(pid, base::ProcessGroup::Own);
  stop(child);
}

SilentBus::SilentBus() {
  char pattern[] = "/tmp/tavisk-silent-XXXXXX";
  if (!::mkdtemp(pattern)) return;
  dir_ = pattern;
  path_ = (dir_ / "bus").string();
  socket_ = base::Descriptor(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path_.c_str(), sizeof(addr.sun_path) - 1);
  if (::bind(socket_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) ::listen(socket_.get(), 8);
}

SilentBus::~SilentBus() {
  socket_.reset();
  std::error_code ignored;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
}

TestSession::TestSession(Display display) {
  char pattern[] = "/tmp/tavisk-session-XXXXXX";
  if (!::mkdtemp(pattern)) {
    error_ = "mkdtemp failed";
    return;
  }
  home_ = pattern;
  std::filesystem::create_directories(home_ + "/runtime");
  std::filesystem::permissions(home_ + "/runtime", std::filesystem::perms::owner_all);
  if (display == Display::Xvfb && !startXvfb()) return;
  if (!startBus()) return;
  ok_ = true;
}

TestSession::~TestSession() {
  // The bus first: the accessibility bus launcher it started ends with it.
  stop(bus_);
  stop(xvfb_);
  std::error_code ignored;
  if (!home_.empty()) std::filesystem::remove_all(home_, ignored);
}

bool TestSession::startXvfb() {
  for (const std::string& name : testDisplayNames()) {
    // The X server tells us its display once it is ready; a display already taken ends it at once.
    base::Pipe ready;
    try {
      ready = base::openPipe();
      std::vector<std::string> argv = {"Xvfb", "-displayfd", std::to_string(ready.write.get()), "-nolisten", "tcp",
                                       "-screen", "0", "1280x800x24"};
      if (!name.empty()) argv.insert(argv.begin() + 1, name);
      xvfb_ = start(argv, currentEnvironmentWithout({}), "/dev/null", "/dev/null", {ready.write.get()});
    } catch (const base::SystemError&) {
      if (!ready.read.valid()) return false;
    }
    ready.write.reset();
    std::string number = readLine(ready.read.get(), 30);
    if (xvfb_.running() && !number.empty()) {
      display_ = ":" + number;
      return true;
    }
    stop(xvfb_);
    xvfb_ = base::ChildProcess();
  }
  error_ = "Xvfb did not start";
  return false;
}

bool TestSession::startBus() {
  base::Pipe address;
  try {
    address = base::openPipe();
    std::vector<std::string> argv = {"dbus-daemon", "--session", "--nofork",
                                     "--print-address=" + std::to_string(address.write.get())};
    bus_ = start(argv, environment(), "/dev/null", home_ + "/bus.log", {address.write.get()});
  } catch (const base::SystemError&) {
    if (!address.read.valid()) return false;
  }
  address.write.reset();
  busAddress_ = readLine(address.read.get(), 30);
  if (!bus_.running() || busAddress_.empty()) {
    error_ = "dbus-daemon did not start";
    return false;
  }
  return true;
}

std::vector<std::string> TestSession::environment() const {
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
  for (const std::string& entry : environment()) {
    std::size_t eq = entry.find('=');
    ::setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
  }
}

bool TestSession::setAccessibilityEnabled(bool enabled) const {
  std::vector<std::string> argv = {"gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path",
                                   "/org/a11y/bus", "--method", "org.freedesktop.DBus.Properties.Set",
                                   "org.a11y.Status", "IsEnabled", enabled ? "<true>" : "<false>"};
  try {
    base::ChildProcess gdbus = start(argv, environment(), "/dev/null", "/dev/null");
    return finish(gdbus, 30) == 0;
  } catch (const base::SystemError&) {
    return false;
  }
}

}  // namespace platform::linux_desktop::testing
