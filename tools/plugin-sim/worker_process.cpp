#include "worker_process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace pluginsim {

WorkerProcess::~WorkerProcess() {
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  for (int fd : {pidfd_, stderr_, stdout_}) {
    if (fd >= 0) ::close(fd);
  }
}

std::string WorkerProcess::start(const std::vector<std::string>& arguments, StandardOutput output) {
  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0) return std::strerror(errno);
  stderr_ = pipe[0];
  ::fcntl(stderr_, F_SETFL, O_NONBLOCK);
  int outPipe[2] = {-1, -1};
  if (output == StandardOutput::Capture) {
    if (::pipe2(outPipe, O_CLOEXEC) != 0) {
      const std::string error = std::strerror(errno);
      ::close(pipe[1]);
      return error;
    }
    stdout_ = outPipe[0];
    ::fcntl(stdout_, F_SETFL, O_NONBLOCK);
  }
  std::vector<std::string> words = arguments;
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe[1], 2);
  if (outPipe[1] >= 0) posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  const int error = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe[1]);
  if (outPipe[1] >= 0) ::close(outPipe[1]);
  if (error != 0) {
    pid_ = -1;
    return std::strerror(error);
  }
  pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));  // -1 on old kernels: polling remains
  return "";
}

void WorkerProcess::signal(int number) const {
  if (pid_ > 0 && !reaped_) ::kill(pid_, number);
}

std::optional<WorkerExit> WorkerProcess::tryReap() {
  if (pid_ <= 0 || reaped_) return std::nullopt;
  int status = 0;
  pid_t done = ::waitpid(pid_, &status, WNOHANG);
  while (done < 0 && errno == EINTR) done = ::waitpid(pid_, &status, WNOHANG);
  if (done != pid_) return std::nullopt;
  reaped_ = true;
  WorkerExit exit;
  if (WIFEXITED(status)) exit.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) exit.signal = WTERMSIG(status);
  return exit;
}

void WorkerProcess::drainStderr(std::string& into, std::size_t limit) {
  if (stderr_ < 0) return;
  char buffer[4096];
  while (true) {
    const ssize_t count = ::read(stderr_, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count == 0) {
      ::close(stderr_);
      stderr_ = -1;
    }
    // Nothing more for now (or a grandchild still holds the pipe): the rest is not waited for.
    if (count <= 0) return;
    const std::size_t room = limit - std::min(limit, into.size());
    into.append(buffer, std::min(room, static_cast<std::size_t>(count)));
  }
}

void WorkerProcess::drainStdout(std::string& into) {
  if (stdout_ < 0) return;
  char buffer[4096];
  while (true) {
    const ssize_t count = ::read(stdout_, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count == 0) {
      ::close(stdout_);
      stdout_ = -1;
    }
    if (count <= 0) return;
    into.append(buffer, static_cast<std::size_t>(count));
  }
}

}  // namespace pluginsim
