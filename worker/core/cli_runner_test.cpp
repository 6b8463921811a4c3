#include "cli_runner.h"

#include "failure.h"
#include "process_state.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tavisk {
namespace {

using testing::TempDir;

using testing::failureOf;

// d5-sim behind a scenario, with its invocation log. The environment reaches the CLI unchanged.
class Sim {
 public:
  explicit Sim(const Json& scenario = Json::object()) {
    testing::writeText(dir.file("scenario.json"), scenario.dump());
    setenv("D5SIM_SCENARIO", dir.file("scenario.json").c_str(), 1);
    setenv("D5SIM_LOG", dir.file("log.jsonl").c_str(), 1);
  }
  ~Sim() {
    unsetenv("D5SIM_SCENARIO");
    unsetenv("D5SIM_LOG");
  }
  std::vector<Json> log() const { return testing::invocationLog(dir.file("log.jsonl")); }

  // The sim's process and everything in its group are gone, and the sim was reaped.
  void expectNothingLeft() const {
    for (const Json& entry : log()) {
      const pid_t pid = entry["pid"].get<pid_t>();
      EXPECT_FALSE(testing::isUnreapedChild(pid)) << pid;
      EXPECT_TRUE(testing::livingGroupMembers(entry["pgid"].get<pid_t>()).empty()) << pid;
    }
  }

  TempDir dir;
};

const std::vector<std::string> kVersion = {"--version", "--json"};

class Runner : public ::testing::Test {
 protected:
  void SetUp() override { descriptorsBefore = testing::openDescriptors(); }
  void TearDown() override { EXPECT_EQ(testing::openDescriptors(), descriptorsBefore); }

  std::string script(const std::string& body) {
    return testing::writeScript(scripts, "cli-" + std::to_string(++count), body);
  }

  TempDir scripts;
  int count = 0;
  std::set<int> descriptorsBefore;
};

TEST_F(Runner, AcceptsAnObjectWhoseOkAgreesWithTheExitStatus) {
  const CLIResult good = runCLI(script(R"(printf '{"ok":true,"n":5}'; printf 'warn\n' >&2)"), {});
  EXPECT_EQ(good.json, Json::parse(R"({"ok":true,"n":5})"));
  EXPECT_TRUE(good.json["n"].is_number_integer());
  EXPECT_EQ(good.standardError, "warn\n");

  EXPECT_EQ(runCLI(script(R"(printf '{"ok":false}'; exit 1)"), {}).json["ok"], false);
  EXPECT_EQ(runCLI(script(R"(printf '{"ok":false}'; exit 0)"), {}).json["ok"], false);
  EXPECT_EQ(runCLI(script(R"(printf '{"ok":true}')"), {}).standardError, "");
}

TEST_F(Runner, RefusesAnswersThatLieOrLackTheOkFlag) {
  const struct {
    const char* body;
    const char* message;
  } cases[] = {
      {R"(printf '{"ok":true}'; exit 1)", "CLI exit/result mismatch"},
      {R"(printf '{"ok":true}'; kill -KILL $$)", "CLI exit/result mismatch"},
      {R"(printf '{"result":1}')", "CLI ok flag missing"},
      {R"(printf '{"ok":1}')", "CLI ok flag missing"},
      {R"(printf '{"ok":"true"}')", "CLI ok flag missing"},
      {R"(printf '[1]')", "Invalid object"},
      {R"(printf '5')", "JSON text must hold an object or an array"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failureOf([&] { runCLI(script(c.body), {}); }), c.message) << c.body;
  }
  EXPECT_THROW(runCLI(script("exit 0"), {}), Json::parse_error);
  EXPECT_THROW(runCLI(script("printf 'Segmentation fault'"), {}), Json::parse_error);
  // A NUL does not cut the answer short: what follows it is part of the answer, which is invalid.
  EXPECT_THROW(runCLI(script(R"(printf '{"ok":true}\000{"ok":false}')"), {}), Json::parse_error);
}

// The system's error number of a failed launch, or 0 when the run did not fail that way.
int launchError(const std::function<void()>& action) {
  try {
    action();
  } catch (const Failure& failure) {
    if (failure.description == "CLI launch failed") return failure.systemError;
  }
  return 0;
}

// Every set-up step of the spawn is checked (base's child_process_test); a failed one surfaces here
// as a launch failure with the system's error number.
TEST_F(Runner, ALaunchThatFailsKeepsTheSystemsErrorBesideTheMessage) {
  testing::writeText(scripts.file("no-interpreter"), "#!/nonexistent/interpreter\n", 0700);
  EXPECT_EQ(launchError([&] { runCLI(scripts.file("no-interpreter"), {}); }), ENOENT);
}

TEST_F(Runner, PassesArgumentsAndEnvironmentUnchanged) {
  setenv("TAVISK_RUNNER_TEST", "value with spaces", 1);
  const std::string cli = script(R"(printf '{"ok":true,"args":"%s|%s","env":"%s"}' "$1" "$2" "$TAVISK_RUNNER_TEST")");
  const CLIResult result = runCLI(cli, {"a b", "--json"});
  unsetenv("TAVISK_RUNNER_TEST");
  EXPECT_EQ(result.json["args"], "a b|--json");
  EXPECT_EQ(result.json["env"], "value with spaces");
}

TEST_F(Runner, ChildHoldsOnlyItsStandardStreamsAndReadsEndOfFile) {
  Sim sim(Json{{"runs", {{"version", {{"inspect", true}}}}}});
  const CLIResult result = runCLI(D5_SIM, kVersion);
  EXPECT_EQ(result.json["inspect"]["descriptors"], Json::parse("[0,1,2]"));
  EXPECT_EQ(result.json["inspect"]["stdinAtEof"], true);
  sim.expectNothingLeft();
}

// A worker started with its standard streams closed reopens them on /dev/null first; otherwise the
// run's pipes would land on descriptors 0 to 2 and the child's file actions would clobber them.
TEST_F(Runner, WorksInAProcessStartedWithClosedStandardStreams) {
  Sim sim(Json{{"runs", {{"version", {{"inspect", true}}}}}});
  int report[2];
  ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
  const pid_t child = fork();
  if (child == 0) {
    for (int fd = 0; fd <= 2; ++fd) close(fd);
    openStandardStreams();
    std::string text;
    try {
      text = runCLI(D5_SIM, kVersion).json.dump();
    } catch (const std::exception& error) {
      text = error.what();
    }
    (void)write(report[1], text.data(), text.size());
    _exit(0);
  }
  close(report[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  close(report[0]);
  int status = 0;
  waitpid(child, &status, 0);
  const Json answer = Json::parse(text, nullptr, false);
  ASSERT_TRUE(answer.is_object()) << text;
  EXPECT_EQ(answer["inspect"]["descriptors"], Json::parse("[0,1,2]"));
  EXPECT_EQ(answer["inspect"]["stdinAtEof"], true);
}

TEST_F(Runner, OutputOfExactlyTheLimitIsAcceptedAndOneByteMoreTerminates) {
  Sim sim(Json{{"runs",
            {{"version#1", {{"padTo", resultLimit}}},
             {"version#2", {{"padTo", resultLimit + 1}}},
             {"version#3", {{"stderrBytes", resultLimit}}},
             {"version#4", {{"stderrBytes", resultLimit + 1}}}}}});
  EXPECT_EQ(runCLI(D5_SIM, kVersion).json["ok"], true);
  EXPECT_EQ(failureOf([] { runCLI(D5_SIM, kVersion); }), "CLI output exceeds limit");
  EXPECT_EQ(runCLI(D5_SIM, kVersion).standardError.size(), resultLimit);
  EXPECT_EQ(failureOf([] { runCLI(D5_SIM, kVersion); }), "CLI output exceeds limit");
  sim.expectNothingLeft();
}

TEST_F(Runner, APassedDeadlineStartsNothing) {
  Sim sim;
  EXPECT_EQ(failureOf([] { runCLI(D5_SIM, kVersion, monotonic()); }), "CLI timed out");
  EXPECT_EQ(failureOf([] { runCLI(D5_SIM, kVersion, monotonic() - 1); }), "CLI timed out");
  stopped.store(1);
  EXPECT_EQ(failureOf([] { runCLI(D5_SIM, kVersion); }), "Cancelled");
  stopped.store(0);
  EXPECT_TRUE(sim.log().empty());
}

TEST_F(Runner, AnOuterDeadlineCutsAHangingRunShort) {
  Sim sim(Json{{"runs", {{"version", {{"hang", true}}}}}});
  const double start = monotonic();
  EXPECT_EQ(failureOf([] { runCLI(D5_SIM, kVersion, monotonic() + 0.5); }), "CLI timed out");
  const double elapsed = monotonic() - start;
  EXPECT_GE(elapsed, 0.5);
  EXPECT_LT(elapsed, 3.0);
  sim.expectNothingLeft();
}

TEST_F(Runner, AChildIgnoringSigtermIsKilledAfterTheGracePeriod) {
  Sim sim(Json{{"runs", {{"version", {{"hang", true}, {"ignoreTerm", true}}}}}});
  const double start = monotonic();
  EXPECT_EQ(failureOf([] { runCLI(D5_SIM, kVersion, monotonic() + 0.3); }), "CLI timed out");
  const double elapsed = monotonic() - start;
  EXPECT_GE(elapsed, 0.3 + kTerminateGraceSeconds);
  EXPECT_LT(elapsed, 4.0);
  sim.expectNothingLeft();
}

TEST_F(Runner, AGrandchildHoldingTheOutputIsHeldToTheDeadlineAndKilled) {
  Sim sim(Json{{"runs", {{"version", {{"holdStdout", true}}}}}});
  const double start = monotonic();
  EXPECT_EQ(failureOf([] { runCLI(D5_SIM, kVersion, monotonic() + 0.5); }), "CLI timed out");
  EXPECT_GE(monotonic() - start, 0.5);
  sim.expectNothingLeft();
}

// The run's own limit (12 s as the worker runs it, shortened here) holds without an outer deadline.
TEST_F(Runner, TheRunLimitAppliesWithoutAnOuterDeadline) {
  static_assert(kCLIRunSeconds == 12.0);
  Sim sim(Json{{"runs", {{"version", {{"hang", true}}}}}});
  constexpr double kShortened = 0.6;
  const double start = monotonic();
  EXPECT_EQ(failureOf([] { runCLI(D5_SIM, kVersion, std::nullopt, kShortened); }), "CLI timed out");
  EXPECT_GE(monotonic() - start, kShortened);
  // An outer deadline later than the limit does not lengthen it.
  const double second = monotonic();
  EXPECT_EQ(failureOf([] { runCLI(D5_SIM, kVersion, monotonic() + 30, kShortened); }), "CLI timed out");
  EXPECT_LT(monotonic() - second, 30.0);
  sim.expectNothingLeft();
}

TEST_F(Runner, AStopSignalEndsARunningCall) {
  Sim sim(Json{{"runs", {{"version", {{"hang", true}}}}}});
  std::thread signal([] {
    usleep(200000);
    stopped.store(1);
  });
  const double start = monotonic();
  const std::string message = failureOf([] { runCLI(D5_SIM, kVersion); });
  signal.join();
  stopped.store(0);
  EXPECT_EQ(message, "Cancelled");
  EXPECT_LT(monotonic() - start, 5.0);
  sim.expectNothingLeft();
}

TEST_F(Runner, AMissingProgramFailsToLaunch) {
  EXPECT_EQ(failureOf([&] { runCLI(scripts.file("absent"), {}); }), "CLI launch failed");
  testing::writeText(scripts.file("not-executable"), "#!/bin/sh\n", 0600);
  EXPECT_EQ(failureOf([&] { runCLI(scripts.file("not-executable"), {}); }), "CLI launch failed");
}

// Three runs at once, one of them slow: a child of one run must not inherit another run's pipes,
// or the quick runs would wait for the slow child to end.
TEST_F(Runner, ConcurrentRunsDoNotHoldEachOthersPipes) {
  Sim sim(Json{{"runs",
            {{"version", {{"inspect", true}, {"delayMs", 2500}}},
             {"doctor", {{"inspect", true}}},
             {"unknown", {{"inspect", true}, {"exit", 0}, {"merge", {{"ok", true}}}}}}}});
  const std::vector<std::vector<std::string>> commands = {kVersion, {"doctor", "--json"}, {"other"}};
  for (int round = 0; round < 2; ++round) {
    std::vector<Json> answers(3);
    std::vector<double> started(3);
    std::vector<double> finished(3);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < 3; ++i) {
      threads.emplace_back([&, i] {
        started[i] = monotonic();
        answers[i] = runCLI(D5_SIM, commands[i]).json;
        finished[i] = monotonic();
      });
    }
    for (std::thread& thread : threads) thread.join();
    for (const Json& answer : answers) EXPECT_EQ(answer["inspect"]["descriptors"], Json::parse("[0,1,2]"));
    // An order, not a duration: however loaded the machine, the quick runs end before the slow
    // one, which they would wait for if they held its pipes.
    EXPECT_GE(finished[0] - started[0], 2.5);
    EXPECT_LT(finished[1], finished[0]);
    EXPECT_LT(finished[2], finished[0]);
  }
  sim.expectNothingLeft();
}

}  // namespace
}  // namespace tavisk
