/*
 * Builds a throwaway desktop for tests: a temporary home, optionally a virtual X server, and a
 * private D-Bus session daemon, plus the environment that points programs at them. Both servers
 * report through a pipe, so the constructor returns only once they have answered or failed. spawn
 * gives each child its own process group, which stopChild and the timeout in waitChild use to end
 * it together with its helpers. SilentBus stands apart: it offers a socket that never replies.
 */
#include "test_session.h"

#include "test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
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
    // One byte at a time, so that nothing after the newline is taken from the pipe.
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
      // Comparing the "=" as well matches whole names only: HOME drops HOME=/x but keeps
      // HOMEPAGE=/x.
      if (entry.compare(0, name.size() + 1, name + "=") == 0) drop = true;
    }
    if (!drop) out.push_back(entry);
  }
  return out;
}

}  // namespace

// The displays startXvfb tries, in order: "90-92" gives :90, :91 and :92. An unset, malformed,
// negative or reversed range gives one empty name, so the loop still runs once and the server
// picks a display itself.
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

// Returns the child's pid, or -1 when it could not be started. argv must not be empty. The pointer
// arrays borrow the caller's strings, which outlive the call. An empty path leaves that stream
// inherited.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
            const std::string& outPath, const std::string& errPath) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> env;
  for (const std::string& e : environment) env.push_back(const_cast<char*>(e.c_str()));
  env.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!outPath.empty()) posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!errPath.empty()) posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Its own process group, so that stopping it reaches whatever it started.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  // Group 0 makes the child's own pid the group id, so kill(-pid) reaches the group.
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return rc == 0 ? pid : -1;
}

// Gives the exit status, or -1 for a bad pid, a death by signal or a timeout. The child is checked
// before the deadline, so one that has already ended is collected even with a timeout of 0. One
// that overruns is killed and then reaped, leaving no zombie.
int waitChild(pid_t pid, double timeoutSeconds) {
  if (pid <= 0) return -1;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
  int status = 0;
  while (true) {
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (r < 0 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return -1;
}

void stopChild(pid_t pid) {
  // The -1 of a failed spawn must stop here: kill(-1) would signal every process we are allowed to
  // signal.
  if (pid <= 0) return;
  ::kill(-pid, SIGTERM);
  ::kill(pid, SIGTERM);
  waitChild(pid, 10);
}

// Listens but never accepts: the kernel completes connections into the backlog, so a client
// connects and then waits for a reply that does not come.
SilentBus::SilentBus() {
  char pattern[] = "/tmp/tavisk-silent-XXXXXX";
  if (!::mkdtemp(pattern)) return;
  dir_ = pattern;
  path_ = (dir_ / "bus").string();
  fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path_.c_str(), sizeof(addr.sun_path) - 1);
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) ::listen(fd_, 8);
}

SilentBus::~SilentBus() {
  if (fd_ >= 0) ::close(fd_);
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
  // The X server goes first so that environment() already carries DISPLAY when the bus daemon
  // starts, and services the daemon launches inherit it.
  if (display == Display::Xvfb && !startXvfb()) return;
  if (!startBus()) return;
  ok_ = true;
}

TestSession::~TestSession() {
  // The bus first: the accessibility bus launcher it started ends with it.
  stopChild(bus_);
  stopChild(xvfb_);
  std::error_code ignored;
  if (!home_.empty()) std::filesystem::remove_all(home_, ignored);
}

bool TestSession::startXvfb() {
  for (const std::string& name : testDisplayNames()) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    // The X server tells us its display once it is ready; a display already taken ends it at once.
    int childFd = ::dup(fds[1]);  // without close-on-exec, for the server
    std::vector<std::string> argv = {"Xvfb", "-displayfd", std::to_string(childFd), "-nolisten", "tcp",
                                     "-screen", "0", "1280x800x24"};
    if (!name.empty()) argv.insert(argv.begin() + 1, name);
    xvfb_ = spawn(argv, currentEnvironmentWithout({}), "/dev/null", "/dev/null");
    ::close(childFd);
    ::close(fds[1]);
    // Our write ends are closed by now, so a server that exits early gives end of file here
    // instead of using up the 30 seconds.
    std::string number = readLine(fds[0], 30);
    ::close(fds[0]);
    if (xvfb_ >= 0 && !number.empty()) {
      display_ = ":" + number;
      return true;
    }
    stopChild(xvfb_);
    xvfb_ = -1;
  }
  error_ = "Xvfb did not start";
  return false;
}

bool TestSession::startBus() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  int childFd = ::dup(fds[1]);
  std::vector<std::string> argv = {"dbus-daemon", "--session", "--nofork", "--print-address=" + std::to_string(childFd)};
  // busAddress_ is still empty, so the daemon's environment names no session bus, not even the
  // user's own.
  bus_ = spawn(argv, environment(), "/dev/null", home_ + "/bus.log");
  ::close(childFd);
  ::close(fds[1]);
  busAddress_ = readLine(fds[0], 30);
  ::close(fds[0]);
  if (bus_ < 0 || busAddress_.empty()) {
    error_ = "dbus-daemon did not start";
    return false;
  }
  return true;
}

// Removes the listed variables before adding the session's own, so none appears twice and the
// user's desktop does not show through.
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
    // Only the first "=" splits: DBUS_SESSION_BUS_ADDRESS=unix:path=/a keeps the value
    // unix:path=/a.
    std::size_t eq = entry.find('=');
    ::setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
  }
}

// gdbus finds the private bus through environment(). Properties.Set takes its value as a variant,
// hence the angle brackets. True means that gdbus exited with 0 within 30 seconds.
bool TestSession::setAccessibilityEnabled(bool enabled) const {
  std::vector<std::string> argv = {"gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path",
                                   "/org/a11y/bus", "--method", "org.freedesktop.DBus.Properties.Set",
                                   "org.a11y.Status", "IsEnabled", enabled ? "<true>" : "<false>"};
  pid_t pid = spawn(argv, environment(), "/dev/null", "/dev/null");
  return waitChild(pid, 30) == 0;
}

}  // namespace platform::linux_desktop::testing
