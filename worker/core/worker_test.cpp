/*
 * Exercises the worker against a simulated CLI in a scratch job directory, and judges it by its
 * return values, the numbered files it leaves and the log of the simulator's runs. The test
 * process's own parent serves as the host pid, since the constructor accepts no other. Scenarios
 * make chosen runs slow, malformed or failing, which brings out numbering and the behaviour of
 * parallel calls. The last test forks a host and a worker of its own, so that the host can really
 * exit.
 */
#include "worker.h"

#include "failure.h"
#include "process_state.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tavisk {
namespace {

using testing::TempDir;

using testing::failureOf;

// A job directory and d5-sim behind a scenario; the test process plays the launching SketchUp.
class WorkerCalls : public ::testing::Test {
 protected:

  void useScenario(const Json& scenario) const { scratch.useScenario(scenario); }
  std::string job() const { return scratch.job(); }
  // Resolved first, because the constructor refuses a path that differs from its canonical form.
  std::string sim() const { return std::filesystem::canonical(D5_SIM).string(); }
  std::vector<Json> log() const { return testing::invocationLog(scratch.log()); }
  std::set<std::string> jobNames() const { return testing::directoryNames(job()); }

  testing::SimEnvironment scratch;
};

TEST_F(WorkerCalls, CreationDemandsTheParentAsHostAndACanonicalExecutable) {
  EXPECT_NO_THROW(Worker(sim(), JobFiles(job()), getppid()));
  EXPECT_EQ(failureOf([&] { Worker w(sim(), JobFiles(job()), 1); }), "Query host does not match launching SketchUp");
  EXPECT_EQ(failureOf([&] { Worker w(sim(), JobFiles(job()), getpid()); }), "Query host does not match launching SketchUp");
  EXPECT_EQ(failureOf([&] { Worker w(sim(), JobFiles(job()), -5); }), "Query host does not match launching SketchUp");

  std::filesystem::create_symlink(sim(), scratch.file("linked-sim"));
  // Mode 0644 has no execute bit, so even a canonical path to this file is refused by the access
  // test.
  testing::writeText(scratch.file("plain"), "#!/bin/sh\n", 0644);
  const std::string dotted = std::filesystem::path(sim()).parent_path().string() + "/./d5-sim";
  // An absent file has its own message because resolving the path throws before the comparison
  // with it can fail.
  const struct {
    std::string cli;
    const char* message;
  } cases[] = {
      {"d5-sim", "CLI must be canonical executable"},
      {scratch.file("linked-sim"), "CLI must be canonical executable"},
      {dotted, "CLI must be canonical executable"},
      {scratch.file("plain"), "CLI must be canonical executable"},
      {scratch.file("absent"), "Path cannot be resolved"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failureOf([&] { Worker w(c.cli, JobFiles(job()), getppid()); }), c.message) << c.cli;
  }
}

TEST_F(WorkerCalls, CallsAreNumberedAndKeptInTheJobDirectory) {
  Worker worker(sim(), JobFiles(job()), getppid());
  const Json answer = worker.call({"--version", "--json"});
  EXPECT_EQ(answer["ok"], true);
  EXPECT_EQ(JobFiles(job()).read("001-result.json", resultLimit), answer);
  // The simulator wrote nothing to its error stream here, so no stderr file stands beside the
  // answer.
  EXPECT_EQ(jobNames(), std::set<std::string>{"001-result.json"});
  worker.call({"help", "operation", "su.face.read", "--json"});
  EXPECT_EQ(worker.sequence(), 2);
  EXPECT_TRUE(JobFiles(job()).exists("002-result.json"));

  EXPECT_EQ(callFileName(7, "-result.json"), "007-result.json");
  EXPECT_EQ(callFileName(999, "-stderr.json"), "999-stderr.json");
  EXPECT_EQ(callFileName(1000, "-result.json"), "1000-result.json");
}

TEST_F(WorkerCalls, ErrorOutputIsKeptAsUtf8WithMalformedBytesReplaced) {
  // The script's octal 303 251 is a valid two-byte character, while 377 can never occur in UTF-8.
  const std::string cli = testing::writeScript(scratch, "cli", R"(printf '{"ok":true}'; printf 'caf\303\251 \377/x' >&2)");
  Worker worker(std::filesystem::canonical(cli).string(), JobFiles(job()), getppid());
  worker.call({"--version", "--json"});
  // The valid pair survives, the stray byte becomes U+FFFD, and the encoder writes the slash as \/
  // in the file.
  EXPECT_EQ(testing::readText(job() + "/001-stderr.json"), "{\"stderr\":\"caf\xc3\xa9 \xef\xbf\xbd\\/x\"}");
}

TEST_F(WorkerCalls, OnlyDoctorAndWorkflowExecuteAreBoundToTheHost) {
  Worker worker(sim(), JobFiles(job()), getppid());
  const std::string host = std::to_string(getppid());
  // The last three are near misses: another workflow verb, "execute" without its group, and
  // "workflow" with no second word.
  const std::vector<std::vector<std::string>> calls = {
      {"doctor", "--json"}, {"workflow", "execute", "--file", "/none", "--json"},
      {"workflow", "validate", "--file", "/none"}, {"execute", "--json"}, {"workflow"}};
  for (const auto& arguments : calls) {
    try {
      worker.call(arguments);
    } catch (const Failure&) {
      // Unreadable workflow files are refused by the sim; only the arguments matter here.
    }
  }
  const std::vector<Json> runs = log();
  ASSERT_EQ(runs.size(), calls.size());
  EXPECT_EQ(runs[0]["args"], Json({"--host-pid", host, "doctor", "--json"}));
  EXPECT_EQ(runs[1]["args"], Json({"--host-pid", host, "workflow", "execute", "--file", "/none", "--json"}));
  EXPECT_EQ(runs[2]["args"], Json({"workflow", "validate", "--file", "/none"}));
  EXPECT_EQ(runs[3]["args"], Json({"execute", "--json"}));
  EXPECT_EQ(runs[4]["args"], Json({"workflow"}));
}

TEST_F(WorkerCalls, AFailedCallWritesNothingButUsesItsNumber) {
  // Only the first version run is spoilt, so the second call can show that number 1 stays used.
  useScenario(Json{{"runs", {{"version#1", {{"raw", "not json"}}}}}});
  Worker worker(sim(), JobFiles(job()), getppid());
  EXPECT_THROW(worker.call({"--version", "--json"}), Json::parse_error);
  EXPECT_TRUE(jobNames().empty());
  worker.call({"--version", "--json"});
  EXPECT_EQ(jobNames(), std::set<std::string>{"002-result.json"});
}

TEST_F(WorkerCalls, TheQueryDeadlineBoundsEveryRun) {
  Worker worker(sim(), JobFiles(job()), getppid());
  // A deadline already in the past fails the call before the CLI is started, as the empty log
  // shows.
  worker.queryDeadline = monotonic() - 0.01;
  EXPECT_EQ(failureOf([&] { worker.call({"--version", "--json"}); }), "CLI timed out");
  EXPECT_TRUE(log().empty());
}

TEST_F(WorkerCalls, ParallelRefusesMoreThanThreeListsAndKeepsOrder) {
  Worker worker(sim(), JobFiles(job()), getppid());
  const std::vector<std::string> version = {"--version", "--json"};
  EXPECT_EQ(failureOf([&] { worker.parallel({version, version, version, version}); }), "Too many concurrent checks");
  EXPECT_TRUE(log().empty());
  EXPECT_TRUE(worker.parallel({}).empty());

  const std::vector<Json> answers =
      worker.parallel({{"help", "operation", "su.face.read", "--json"}, version, {"doctor", "--json"}});
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0]["operation"]["type"], "su.face.read");
  EXPECT_TRUE(answers[1].contains("version"));
  EXPECT_TRUE(answers[2].contains("online"));
  EXPECT_EQ(worker.sequence(), 3);
}

TEST_F(WorkerCalls, ParallelRunsTheCallsAtOnce) {
  useScenario(Json{{"runs", {{"version", {{"delayMs", 1000}}}}}});
  Worker worker(sim(), JobFiles(job()), getppid());
  const std::vector<std::string> version = {"--version", "--json"};
  const double start = monotonic();
  EXPECT_EQ(worker.parallel({version, version, version}).size(), 3u);
  EXPECT_LT(monotonic() - start, 2.5);  // one after the other would take 3 s
  EXPECT_EQ(jobNames(), (std::set<std::string>{"001-result.json", "002-result.json", "003-result.json"}));
}

TEST_F(WorkerCalls, ParallelReportsTheFirstFailingListAfterAllCallsEnded) {
  // Doctor and version fail without a delay while help takes 600 ms. Doctor comes earlier in the
  // list, so its mismatch is the error expected, whichever of the two ended first.
  useScenario(Json{{"runs",
                    {{"help", {{"delayMs", 600}}},
                     {"doctor", {{"answer", {{"ok", true}}}, {"exit", 3}}},
                     {"version", {{"raw", "[]"}}}}}});
  Worker worker(sim(), JobFiles(job()), getppid());
  const double start = monotonic();
  const std::string message = failureOf([&] {
    worker.parallel({{"help", "operation", "su.face.read", "--json"}, {"doctor", "--json"}, {"--version", "--json"}});
  });
  EXPECT_EQ(message, "CLI exit/result mismatch");
  // Both failures are known well before this; the wait shows that the slow run was joined.
  EXPECT_GE(monotonic() - start, 0.6);
  // Only the help run answered acceptably; the others' numbers are used but have no files.
  EXPECT_EQ(log().size(), 3u);
  std::set<std::string> names = jobNames();
  ASSERT_EQ(names.size(), 1u);
  // Threads take their numbers in no fixed order, so just the suffix can be checked.
  EXPECT_TRUE(names.begin()->ends_with("-result.json"));
}

// SketchUp goes away after the worker was created: the worker is handed to another parent and must
// not run a host-bound call for a host that no longer launched it.
TEST_F(WorkerCalls, AHostBoundCallFailsOnceTheLaunchingProcessHasExited) {
  int report[2];
  int created[2];
  ASSERT_EQ(pipe(report), 0);
  ASSERT_EQ(pipe(created), 0);
  // As subreaper the test process adopts the worker when the host exits, so it can wait for it
  // below.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  const pid_t host = fork();
  if (host == 0) {
    const pid_t worker = fork();
    if (worker != 0) {
      // The host leaves once its worker exists (or has failed to).
      close(created[1]);
      // Blocks until the worker writes its byte, or until end of file if the worker died without
      // doing so.
      char byte = 0;
      (void)read(created[0], &byte, 1);
      _exit(0);
    }
    std::string message;
    try {
      Worker w(sim(), JobFiles(job()), getppid());
      (void)write(created[1], "x", 1);
      while (getppid() == w.hostPid()) usleep(5000);
      // The parent has changed by now, so the bound call must fail while the unbound one still
      // runs.
      message = failureOf([&] { w.call({"doctor", "--json"}); });
      message.append("|").append(failureOf([&] { w.call({"--version", "--json"}); }));
    } catch (const std::exception& error) {
      message = error.what();
    }
    (void)write(report[1], message.data(), message.size());
    // Leaves without running the test framework's cleanup in this forked copy.
    _exit(0);
  }
  // Without these copies closed, the pipes would not report end of file when a child dies early.
  close(report[1]);
  close(created[0]);
  close(created[1]);
  // Thirty seconds bound the wait, so a stuck child fails the test instead of hanging it.
  pollfd ready{report[0], POLLIN, 0};
  ASSERT_EQ(poll(&ready, 1, 30000), 1);
  char text[256] = {};
  const ssize_t count = read(report[0], text, sizeof text - 1);
  close(report[0]);
  while (waitpid(-1, nullptr, 0) > 0) {
  }
  prctl(PR_SET_CHILD_SUBREAPER, 0);
  ASSERT_GT(count, 0);
  EXPECT_EQ(std::string(text), "Launching SketchUp exited|no failure");
}

}  // namespace
}  // namespace tavisk
