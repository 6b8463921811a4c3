#include "process_state.h"

#include "failure.h"
#include "platform/clock.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace tavisk {

std::atomic<int> stopped{0};

void openStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open() takes the lowest free descriptor, which is this one. It stays inheritable on purpose:
    // it is a standard stream.
    const int opened = open("/dev/null", O_RDWR);
    if (opened > 2) close(opened);
  }
}

static void raiseStopped(int) { stopped.store(1); }

void installSignalHandling() {
  struct sigaction action {};
  action.sa_handler = raiseStopped;
  sigemptyset(&action.sa_mask);
  // A closed terminal or session (SIGHUP) and SIGQUIT would otherwise end the worker at once and
  // leave the CLI, which runs in a process group of its own, behind for ever.
  for (const int number : kStopSignals) sigaction(number, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

void cancelled() { need(stopped.load() == 0, "Cancelled"); }

double monotonic() { return platform::uptimeSeconds(); }

std::string canonical(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  need(resolved != nullptr, "Path cannot be resolved");
  std::string result(resolved);
  free(resolved);
  return result;
}

}  // namespace tavisk
