/*
 * Checks process lookup and signalling against real processes: the test itself, a child whose
 * binary is deleted while it runs, and a child that has ended.
 */
#include "platform/process.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "base/child_process.h"

namespace fs = std::filesystem;

namespace {

base::ChildProcess spawnSleeper(const std::string& program) {
  base::SpawnOptions options;
  // Thirty seconds of sleep outlasts the longest polling below, 2000 rounds of 5 ms or about ten
  // seconds.
  options.arguments = {program, "30"};
  return base::ChildProcess(options);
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
  // A private copy can be deleted during the test without touching the system's own binary.
  fs::copy_file("/bin/sleep", copy, fs::copy_options::overwrite_existing);
  base::ChildProcess sleeper = spawnSleeper(copy.string());
  const pid_t pid = sleeper.pid();
  // The kernel only knows the new image once exec has happened: waited for generously, since a
  // loaded machine may take its time to get there.
  for (int i = 0; i < 2000 && platform::executablePath(pid) != copy.string(); ++i) usleep(5000);
  // Deleting the file while the child still runs is what makes the kernel add its mark to the exe
  // link.
  fs::remove(copy);

  EXPECT_EQ(platform::executablePath(pid), copy.string());
  sleeper.terminate(0);
  fs::remove_all(dir);
}

TEST(ProcessIdentity, GoneOrInvalidProcessesHaveNoPathAndCannotBeSignalled) {
  base::ChildProcess sleeper = spawnSleeper("/bin/sleep");
  const pid_t pid = sleeper.pid();
  EXPECT_TRUE(platform::canSignal(pid));
  // The child must be reaped as well as dead for the checks below, since signal 0 still succeeds
  // on a zombie.
  sleeper.terminate(0);

  // To kill, 0 means the caller's process group and -1 every process it may signal, so both must
  // be refused beforehand; INT_MAX lies above Linux's pid limit.
  for (pid_t bad : {pid, pid_t{0}, pid_t{-1}, pid_t{INT_MAX}}) {
    EXPECT_FALSE(platform::executablePath(bad).has_value()) << bad;
    EXPECT_FALSE(platform::canSignal(bad)) << bad;
  }
}
