#include "base/child_process.h"

#include "base/bounded_read.h"
#include "base/pipe.h"
#include "base/system_error.h"
#include "posix/monotonic.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace base {
namespace {

using testing::openDescriptors;

constexpr std::size_t kOutputLimit = 1 << 20;

double now() { return detail::monotonicSeconds(); }

std::string readAll(Descriptor& end) {
  std::string text = readToEnd(end.get(), kOutputLimit);
  end.reset();
  return text;
}

// Whether a process with the id is alive: present and neither a zombie nor dead.
bool alive(pid_t pid) {
  const std::string stat = testing::readText("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return false;
  const char state = stat[close + 2];
  return state != 'Z' && state != 'X';
}

// Whether this process has no child at all, running or unreaped.
bool noChildren() {
  siginfo_t info{};
  return ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == -1 && errno == ECHILD;
}

bool unreapedChild(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

SpawnOptions sleeper() {
  SpawnOptions options;
  options.arguments = {"/bin/sleep", "30"};
  options.input = Stream::null();
  options.output = Stream::null();
  options.error = Stream::null();
  return options;
}

// A shell script whose standard output is the pipe's write end.
SpawnOptions script(const std::string& body, const Pipe& output, ProcessGroup group = ProcessGroup::Shared) {
  SpawnOptions options;
  options.arguments = {"/bin/sh", "-c", body};
  options.input = Stream::null();
  options.output = Stream::descriptor(output.write.get());
  options.group = group;
  return options;
}

class Child : public testing::NoDescriptorLeft {};

// Whatever the parent holds, close-on-exec or not (as a descriptor inherited from our own parent),
// the child holds its three streams and the descriptors it was told to keep, under their numbers.
TEST_F(Child, HoldsOnlyItsStandardStreamsAndTheKeptDescriptors) {
  const Descriptor null(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(null.valid());
  const Descriptor below(::fcntl(null.get(), F_DUPFD, 30));
  const Descriptor kept(::fcntl(null.get(), F_DUPFD_CLOEXEC, 40));
  const Descriptor above(::fcntl(null.get(), F_DUPFD, 50));
  const Descriptor second(::fcntl(null.get(), F_DUPFD, 60));
  ASSERT_TRUE(below.valid() && kept.valid() && above.valid() && second.valid());
  const struct {
    Stream input;
    std::vector<int> keep;
    std::set<int> expected;
  } cases[] = {
      {Stream::null(), {}, {0, 1, 2}},
      {Stream::null(), {kept.get()}, {0, 1, 2, kept.get()}},
      {Stream::null(), {second.get(), kept.get(), kept.get()}, {0, 1, 2, kept.get(), second.get()}},
      {Stream::closed(), {kept.get()}, {1, 2, kept.get()}},
  };
  for (const auto& c : cases) {
    SpawnOptions options = sleeper();
    options.input = c.input;
    options.keep = c.keep;
    ChildProcess child(options);
    // The program's loader may still hold a library open on a free number for a moment; what it was
    // given is held for good.
    std::set<int> held;
    for (const double until = now() + 5; now() < until && held != c.expected; ::usleep(1000)) {
      held = openDescriptors(std::to_string(child.pid()));
    }
    EXPECT_EQ(held, c.expected);
    child.terminate(0);
    ASSERT_TRUE(child.status().has_value());
    EXPECT_EQ(child.status()->signal(), SIGKILL);
  }
}

TEST_F(Child, StreamsGoWhereTheyAreSent) {
  testing::Scratch scratch;
  const std::string out = scratch.file("out");
  for (const auto& [mode, expected] : {std::pair{FileMode::Append, "old|input"}, std::pair{FileMode::Truncate, "input"}}) {
    testing::writeText(out, "old|");
    Pipe input = openPipe();
    ASSERT_EQ(::write(input.write.get(), "input", 5), 5);
    input.write.reset();
    Pipe error = openPipe();
    SpawnOptions options;
    options.arguments = {"/bin/sh", "-c", "cat; printf err >&2"};
    options.input = Stream::descriptor(input.read.get());
    options.output = Stream::file(out, mode);
    options.error = Stream::descriptor(error.write.get());
    ChildProcess child(options);
    input.read.reset();
    error.write.reset();
    EXPECT_EQ(readAll(error.read), "err");
    EXPECT_EQ(child.wait().shellCode(), 0);
    EXPECT_EQ(testing::readText(out), expected);
  }
}

TEST_F(Child, SearchesThePathAndPassesTheEnvironmentItIsGiven) {
  Pipe given = openPipe();
  SpawnOptions options = script("", given);
  options.arguments = {"sh", "-c", "printf '%s|%s' \"$GREETING\" \"$BASE_TEST_VALUE\""};
  options.lookup = ProgramLookup::SearchPath;
  options.environment = std::vector<std::string>{"GREETING=hello", "PATH=/usr/bin:/bin"};
  ::setenv("BASE_TEST_VALUE", "current", 1);
  ChildProcess child(options);
  given.write.reset();
  EXPECT_EQ(readAll(given.read), "hello|");
  EXPECT_EQ(child.wait().shellCode(), 0);

  Pipe current = openPipe();
  options.output = Stream::descriptor(current.write.get());
  options.environment.reset();
  ChildProcess second(options);
  ::unsetenv("BASE_TEST_VALUE");
  current.write.reset();
  EXPECT_EQ(readAll(current.read), "|current");
  EXPECT_EQ(second.wait().shellCode(), 0);
}

TEST_F(Child, TheExitDescriptorWakesAPollAndTheWaitReaps) {
  SpawnOptions options = sleeper();
  options.arguments = {"/bin/sh", "-c", "exit 3"};
  ChildProcess child(options);
  ASSERT_GE(child.exitDescriptor(), 0);
  pollfd ended{child.exitDescriptor(), POLLIN, 0};
  EXPECT_EQ(::poll(&ended, 1, 10000), 1);
  const std::optional<ExitStatus> status = child.wait(0);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(status->exited());
  EXPECT_EQ(status->code(), 3);
  EXPECT_FALSE(unreapedChild(child.pid()));
  // A pidfd stays readable after the end: it goes with the reaping.
  EXPECT_EQ(child.exitDescriptor(), -1);
}

// The bound holds for a child that does not end, and a child that ignores SIGTERM is killed once
// the grace period is over.
TEST_F(Child, TheWaitIsBoundedAndTerminateKillsAChildIgnoringSigterm) {
  Pipe ready = openPipe();
  ChildProcess child(script("trap '' TERM; echo ready; exec sleep 30", ready, ProcessGroup::Own));
  ready.write.reset();
  char line[6] = {};
  ASSERT_EQ(::read(ready.read.get(), line, sizeof line), 6);

  double start = now();
  EXPECT_FALSE(child.wait(0.3).has_value());
  EXPECT_GE(now() - start, 0.3);
  EXPECT_LT(now() - start, 3.0);

  start = now();
  child.terminate(0.4);
  EXPECT_GE(now() - start, 0.4);
  EXPECT_LT(now() - start, 4.0);
  ASSERT_TRUE(child.status().has_value());
  EXPECT_EQ(child.status()->signal(), SIGKILL);
  EXPECT_EQ(child.status()->shellCode(), 128 + SIGKILL);
  EXPECT_FALSE(unreapedChild(child.pid()));
}

// A child with a group of its own is ended with everything it started: a grandchild that outlives
// it would otherwise go on running (and holding the child's pipes).
TEST_F(Child, TerminateReachesAGrandchildInTheGroup) {
  Pipe report = openPipe();
  ChildProcess child(script("sleep 30 & echo $!; wait", report, ProcessGroup::Own));
  report.write.reset();
  std::string text;
  char c = 0;
  while (::read(report.read.get(), &c, 1) == 1 && c != '\n') text.push_back(c);
  const pid_t grandchild = std::atoi(text.c_str());
  ASSERT_GT(grandchild, 0);
  EXPECT_TRUE(alive(grandchild));

  // The grandchild, orphaned, may stay a zombie in the group for as long as nobody reaps it, which
  // keeps the group from being empty: the grace then runs out.
  child.terminate(1);
  EXPECT_EQ(child.status()->signal(), SIGTERM);
  EXPECT_FALSE(alive(grandchild));
}

// Neither a moved-from object nor the one it went to leaves a child running or unreaped.
TEST_F(Child, NoChildOutlivesItsObjectUnreaped) {
  pid_t first = -1;
  pid_t second = -1;
  {
    ChildProcess a(sleeper());
    first = a.pid();
    ChildProcess b = std::move(a);
    EXPECT_EQ(a.pid(), -1);
    EXPECT_EQ(b.pid(), first);
    ChildProcess c(sleeper());
    second = c.pid();
    c = std::move(b);  // the child c held is ended here
    EXPECT_FALSE(unreapedChild(second));
    EXPECT_EQ(::kill(second, 0), -1);
  }
  EXPECT_FALSE(unreapedChild(first));
  EXPECT_EQ(::kill(first, 0), -1);
}

TEST_F(Child, AReleasedChildCanBeAdoptedAgain) {
  ChildProcess child(sleeper());
  const pid_t pid = child.release();
  EXPECT_EQ(child.pid(), -1);
  EXPECT_TRUE(alive(pid));
  ChildProcess adopted = ChildProcess::adopt(pid, ProcessGroup::Shared);
  EXPECT_FALSE(adopted.wait(0).has_value());
  adopted.terminate(5);
  EXPECT_EQ(adopted.status()->signal(), SIGTERM);
  EXPECT_FALSE(unreapedChild(pid));
}

// Every failure names its call and keeps the system's errno; none leaves a child behind.
TEST_F(Child, AFailedSpawnNamesTheCallAndItsErrno) {
  testing::Scratch scratch;
  const auto failure = [](const SpawnOptions& options) -> std::pair<std::string, int> {
    try {
      ChildProcess child(options);
    } catch (const SystemError& error) {
      return {error.call(), error.number()};
    }
    return {"no failure", 0};
  };
  const auto with = [](auto change) {
    SpawnOptions options = sleeper();
    change(options);
    return options;
  };
  const struct {
    SpawnOptions options;
    std::string call;
    int number;
  } cases[] = {
      {with([](SpawnOptions& o) { o.arguments = {"/nonexistent/program"}; }), "posix_spawn", ENOENT},
      {with([](SpawnOptions& o) { o.arguments = {"sleep", "30"}; }), "posix_spawn", ENOENT},
      {with([](SpawnOptions& o) { o.arguments.clear(); }), "posix_spawn", EINVAL},
      {with([](SpawnOptions& o) { o.output = Stream::descriptor(-1); }), "posix_spawn_file_actions_adddup2", EBADF},
      {with([](SpawnOptions& o) { o.error = Stream::descriptor(-1); }), "posix_spawn_file_actions_adddup2", EBADF},
      {with([](SpawnOptions& o) { o.keep = {-1}; }), "posix_spawn_file_actions_adddup2", EBADF},
      {with([&](SpawnOptions& o) { o.output = Stream::file(scratch.file("absent/out"), FileMode::Truncate); }),
       "posix_spawn", ENOENT},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure(c.options), std::pair(c.call, c.number)) << c.call << " " << c.number;
  }
  EXPECT_TRUE(noChildren());

  ChildProcess gone(sleeper());
  gone.terminate(0);
  try {
    openExitDescriptor(gone.pid());
    ADD_FAILURE() << "a reaped process has no exit descriptor";
  } catch (const SystemError& error) {
    EXPECT_STREQ(error.call(), "pidfd_open");
    EXPECT_EQ(error.number(), ESRCH);
  }
}

}  // namespace
}  // namespace base
