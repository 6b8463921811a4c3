// The check mode from end to end: the real query-worker against d5-sim, started as a child of the
// test process, which so plays the launching SketchUp.
#include "entry.h"

#include "process_state.h"
#include "test_support.h"
#include "base/child_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tavisk {
namespace {

using testing::TempDir;

using testing::kRequest;

// Gives each test a new scratch environment, as gtest builds a fixture object per test. A test
// sets up the simulator or operations.json before it starts the worker, and reads the result only
// after the worker has ended.
class CheckMode : public ::testing::Test {
 protected:

  void useScenario(const Json& scenario) const { scratch.useScenario(scenario); }
  std::string job() const { return scratch.job(); }
  std::string sim() const { return std::filesystem::canonical(D5_SIM).string(); }
  Json result() const { return Json::parse(testing::readText(job() + "/result.json")); }
  std::set<std::string> jobNames() const { return testing::directoryNames(job()); }

  // The last argument is the test's own process id, because the worker's parent must be the
  // process named as the launching one. The error file is truncated at each start, so it holds the
  // output of the latest run only.
  base::ChildProcess start() {
    base::SpawnOptions options;
    options.arguments = {QUERY_WORKER, "check", sim(), job(), kRequest, std::to_string(getpid())};
    options.error = base::Stream::file(scratch.file("err"), base::FileMode::Truncate);
    return base::ChildProcess(options);
  }
  static int finish(base::ChildProcess& worker) { return worker.wait().shellCode(); }
  int run() {
    base::ChildProcess worker = start();
    return finish(worker);
  }

  void writeOperations(const std::string& text) { testing::writeText(job() + "/operations.json", text); }

  testing::SimEnvironment scratch;
};

TEST_F(CheckMode, WithoutOperationsItQueriesTheDefaultsAndPublishesTheResult) {
  ASSERT_EQ(run(), 0);
  const Json document = result();
  EXPECT_EQ(document["ok"], true);
  EXPECT_EQ(document["stage"], "snapshot");
  EXPECT_EQ(document["readOnly"], true);
  EXPECT_EQ(document["request"], kRequest);
  EXPECT_EQ(document["cli"], sim());
  EXPECT_EQ(document["queryDiagnostics"],
            (Json{{"schema", 1}, {"phase", "preflight"}, {"outcome", "success"}, {"reads", Json::array()}}));
  ASSERT_EQ(document["timings"].size(), 1u);
  EXPECT_EQ(document["timings"][0]["operations"],
            Json::array({"lite.camera.read.state", "lite.viewport.read.metrics", "su.model.info.read"}));
  std::vector<std::string> ids;
  for (const Json& segment : document["execution"]["execution"]["segments"]) ids.push_back(segment["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"camera", "viewport", "model"}));
  EXPECT_EQ(testing::readText(scratch.file("err")), "");

  // Eight numbered answers, one workflow file, the result; nothing half-written.
  const std::set<std::string> names = jobNames();
  EXPECT_EQ(names.size(), 10u);
  EXPECT_EQ(names.count("008-result.json"), 1u);
  for (const std::string& name : names) EXPECT_NE(name[0], '.') << name;
}

TEST_F(CheckMode, WithOperationsItQueriesThoseOperations) {
  // The face is listed before the material it depends on. The list is valid that way round, and
  // its order is kept in the timings.
  writeOperations(R"([{"id":"face","type":"su.face.read","target":{"entityId":17},"dependsOn":["mat"]},)"
                  R"({"id":"mat","type":"su.material.read","target":{"name":"Oak"},"params":{"deep":true}}])");
  ASSERT_EQ(run(), 0);
  const Json document = result();
  EXPECT_EQ(document["plan"]["plan"]["segments"][0]["dependsOn"], Json::array({"mat"}));
  EXPECT_EQ(document["timings"][0]["operations"], Json::array({"su.face.read", "su.material.read"}));
}

// Hostile or malformed lists: each ends in a failure document with the message of its check.
TEST_F(CheckMode, AMalformedOperationsFileEndsInAFailureDocument) {
  // Well-formed JSON with 300 nested arrays, so that only its depth can be refused.
  std::string deep;
  for (int i = 0; i < 300; ++i) deep.append("[");
  for (int i = 0; i < 300; ++i) deep.append("]");
  // 20000 zeros with their commas and brackets make 40001 bytes, few enough to pass the file's
  // size check. The expected message is about the first element, not about the number of elements.
  std::string huge = "[";
  for (int i = 0; i < 20000; ++i) huge.append(i == 0 ? "0" : ",0");
  huge.append("]");
  // In the entry with two "id" keys the later one, "Camera", is what gets judged; the earlier one
  // would be a valid id. The number 1e400 is beyond the range of a double, and the byte \xff is
  // not UTF-8, so these two fail in the parser, before a list exists.
  const struct {
    std::string text;
    const char* message;  // null: the parser's own description
  } cases[] = {
      {"{}", "Invalid array"},
      {"[]", "Expected 1-12 read operations"},
      {"[1]", "Invalid object"},
      {huge, "Invalid object"},
      {deep, "JSON nesting too deep"},
      {R"([{"id":"camera","type":"lite.camera.read.state","target":{},"id":"Camera"}])", "Invalid/duplicate operation id"},
      {R"([{"id":"caméra","type":"lite.camera.read.state","target":{}}])", "Invalid/duplicate operation id"},
      {R"([{"id":"a","type":"su.model.write","target":{}}])", "Operation not read-only allowlisted"},
      {R"([{"id":"a","type":"su.face.read","target":{"n":1e400}}])", nullptr},
      {"[{\"id\":\"a\xff\",\"type\":\"su.face.read\",\"target\":{}}]", nullptr},
      {"[{\"id\":\"a\"", nullptr},
      {"\"camera\"", "JSON text must hold an object or an array"},
  };
  // The cases share one job directory, so each run finds the result.json of the one before it and
  // must replace it.
  for (const auto& c : cases) {
    writeOperations(c.text);
    EXPECT_EQ(run(), 1) << c.text.substr(0, 80);
    const Json document = result();
    if (c.message != nullptr) {
      EXPECT_EQ(document["message"], c.message) << c.text.substr(0, 80);
    } else {
      // The wording belongs to the JSON library, so the test asks only that there is some.
      EXPECT_FALSE(document["message"].get<std::string>().empty());
    }
    EXPECT_EQ(document["ok"], false);
    EXPECT_EQ(document["queryDiagnostics"]["outcome"], "rejected");
    EXPECT_EQ(document["queryLogDiagnostics"],
              (Json{{"schema", 1}, {"phase", "preflight"}, {"outcome", "rejected"}, {"readCount", 0},
                    {"reads", Json::array()}}));
    EXPECT_EQ(document["timings"], Json::array());
  }
  // No CLI run was made for any of them.
  EXPECT_TRUE(testing::invocationLog(scratch.log()).empty());
}

TEST_F(CheckMode, AFaultyAnswerLeavesTheAnswersBeforeItAndTheFailureDocument) {
  useScenario(Json{{"runs", {{"plan", {{"merge", {{"plan", {{"contractSetDigest", "other"}}}}}}}}}});
  EXPECT_EQ(run(), 1);
  const Json document = result();
  EXPECT_EQ(document["message"], "Read-only plan mismatch");
  // The failed query has its timing entry too, unlike a list refused before any query.
  ASSERT_EQ(document["timings"].size(), 1u);
  const std::set<std::string> names = jobNames();
  for (int n = 1; n <= 7; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "%03d-result.json", n);
    EXPECT_EQ(names.count(name), 1u) << name;
  }
  // A complete run goes on to this eighth answer; the failed one must stop short of it.
  EXPECT_EQ(names.count("008-result.json"), 0u);
  for (const std::string& name : names) EXPECT_NE(name[0], '.') << name;
}

// A closed terminal or session (SIGHUP) and SIGQUIT stop the run as SIGTERM does: the hung CLI's
// whole group is ended and reaped, and "result.json" reports the cancellation.
TEST_F(CheckMode, AStopSignalDuringACliRunIsReportedAsCancelledAndLeavesNothingRunning) {
  useScenario(Json{{"runs", {{"execute", {{"hang", true}}}}}});
  for (const int number : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
    // Each round needs an empty log: an execute entry left by the round before would end the wait
    // too early and give the process group of a run already ended. The directory is made anew with
    // mode 0700, as the worker refuses one that is open to the group.
    std::filesystem::remove_all(job());
    std::filesystem::remove(scratch.log());
    mkdir(job().c_str(), 0700);
    base::ChildProcess worker = start();
    ASSERT_GT(worker.pid(), 0);
    // Wait (generously) until the execute run has begun.
    std::optional<Json> execute;
    // At most 3000 sleeps of 10 ms, about 30 seconds; the loop ends as soon as an entry is seen.
    for (int i = 0; i < 3000 && !execute; ++i) {
      for (const Json& entry : testing::invocationLog(scratch.log())) {
        if (entry["kind"] == "execute") execute = entry;
      }
      if (!execute) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(execute.has_value()) << number;
    worker.signal(number);
    EXPECT_EQ(finish(worker), 1) << number;
    const Json document = result();
    EXPECT_EQ(document["message"], "Cancelled") << number;
    EXPECT_EQ(document["queryDiagnostics"]["outcome"], "cancelled") << number;
    EXPECT_EQ(document["queryLogDiagnostics"]["outcome"], "cancelled") << number;
    // The worker has been reaped by now, so a member still alive in the CLI's group would be a
    // process it left behind.
    EXPECT_TRUE(testing::livingGroupMembers((*execute)["pgid"].get<pid_t>()).empty()) << number;
  }
}

// In-process, so that the log sink can be watched: a check runs in the phase "preflight", whose
// failures are never logged.
TEST(CheckModeLog, AFailedCheckWritesNoSystemLogLine) {
  TempDir scratch;
  const std::string job = scratch.file("job");
  mkdir(job.c_str(), 0700);
  // Makes the simulator report process 1 as its host, to provoke the host mismatch expected below.
  testing::writeText(scratch.file("scenario.json"), R"({"host": {"hostPid": 1}})");
  // The simulator is started from this process and inherits the variable, which is removed after
  // the run so that later tests do not see it.
  setenv("D5SIM_SCENARIO", scratch.file("scenario.json").c_str(), 1);
  int lines = 0;
  const LogSink sink = [&](std::string_view, std::string_view, std::string_view) { ++lines; };
  // Here the worker is the test process itself, so the launching process is its parent: getppid()
  // rather than getpid().
  const std::vector<std::string> arguments{"query-worker", "check", std::filesystem::canonical(D5_SIM).string(), job,
                                           kRequest, std::to_string(getppid())};
  EXPECT_EQ(runWorker(arguments, sink), 1);
  unsetenv("D5SIM_SCENARIO");
  EXPECT_EQ(Json::parse(testing::readText(job + "/result.json"))["message"], "D5 returned a different SketchUp host");
  EXPECT_EQ(lines, 0);
}

}  // namespace
}  // namespace tavisk
