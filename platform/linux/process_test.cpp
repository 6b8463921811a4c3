#include "platform/process.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

extern char** environ;

namespace {

pid_t spawnSleeper(const std::string& program) {
  pid_t pid = -1;
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("30"), nullptr};
  EXPECT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
  return pid;
}

void reap(pid_t pid) {
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
}

}  // namespace

TEST(ProcessIdentity, OwnExecutableIsTheResolvedBinary) {
  const auto path = platform::executablePath(getpid());
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(*path, fs::canonical("/proc/self/exe").string());
}

TEST(ProcessIdentity, RemovedExecutableKeepsItsPathWithoutTheKernelMark) {
  const fs::path dir = fs::temp_directory_path() / ("process-test-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path copy = dir / "sleeper";
  fs::copy_file("/bin/sleep", copy, fs::copy_options::overwrite_existing);
  const pid_t pid = spawnSleeper(copy.string());
  // The kernel only knows the new image once exec has happened.
  for (int i = 0; i < 200 && platform::executablePath(pid) != copy.string(); ++i) usleep(5000);
  fs::remove(copy);

  EXPECT_EQ(platform::executablePath(pid), copy.string());
  reap(pid);
  fs::remove_all(dir);
}

TEST(ProcessIdentity, GoneOrInvalidProcessesHaveNoPathAndCannotBeSignalled) {
  const pid_t pid = spawnSleeper("/bin/sleep");
  EXPECT_TRUE(platform::canSignal(pid));
  reap(pid);

  for (pid_t bad : {pid, pid_t{0}, pid_t{-1}, pid_t{INT_MAX}}) {
    EXPECT_FALSE(platform::executablePath(bad).has_value()) << bad;
    EXPECT_FALSE(platform::canSignal(bad)) << bad;
  }
}
