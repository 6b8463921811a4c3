// The task flows inside the test process, against d5-sim: the waits with short limits, and the
// whole run through the entry point with a log sink, to see which failures reach the system log.
// The plug-in's files are put in place before the worker looks for them, which the flows take at
// once. The test process plays the launching SketchUp.
#include "task_flows.h"

#include "entry.h"
#include "failure.h"
#include "process_state.h"
#include "rectangle_unavailable.h"
#include "test_support.h"
#include "worker.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <csignal>
#include <memory>
#include <set>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

namespace tavisk {
namespace {

using testing::failureOf;
using testing::TempDir;

using testing::kRequest;
const std::string kOtherRequest = "fedcba9876543210fedcba9876543210";

class TaskFlow : public ::testing::Test {
 protected:
  void TearDown() override {
    stopped.store(0);
  }

  void useScenario(const Json& scenario) const { scratch.useScenario(scenario); }
  std::string job() const { return scratch.job(); }
  std::string jobFile(const std::string& name) const { return job() + "/" + name; }
  bool has(const std::string& name) const { return std::filesystem::exists(jobFile(name)); }
  void put(const std::string& name, const Json& value) const { testing::writeText(jobFile(name), value.dump()); }
  void putHandshake(const std::string& kind) const {
    put("task.json", {{"kind", kind}});
    put("begin.json", {{"request", kRequest}});
    put("click.json", {{"request", kRequest}, {"click", {{"x", 3}, {"y", 4}}}});
  }
  Json result() const { return Json::parse(testing::readText(jobFile("result.json"))); }

  std::unique_ptr<Worker> makeWorker() const {
    return std::make_unique<Worker>(std::filesystem::canonical(D5_SIM).string(), JobFiles(job()), getppid());
  }

  // The whole run, as main runs it, with the system log lines collected.
  int runEntry() {
    const std::vector<std::string> arguments = {"query-worker", "task", std::filesystem::canonical(D5_SIM).string(),
                                                job(), kRequest, std::to_string(getppid())};
    return runWorker(arguments, [this](std::string_view subsystem, std::string_view category, std::string_view text) {
      logged.push_back({std::string(subsystem), std::string(category), std::string(text)});
    });
  }

  testing::SimEnvironment scratch;
  std::vector<std::vector<std::string>> logged;
};

TEST_F(TaskFlow, ALateGoAheadTimesOutInItsPhaseAndLeavesOnlyTheFilesBeforeIt) {
  struct Case {
    std::string kind;
    std::string message;
    std::string phase;
    bool warmReady;
    bool anchor;
  };
  const std::vector<Case> cases = {
      {"warm_host", "Timed out waiting for begin.json", "preflight", true, false},
      {"capture_host", "Timed out waiting for click.json", "waiting_click", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    std::filesystem::remove_all(job());
    mkdir(job().c_str(), 0700);
    put("task.json", {{"kind", c.kind}});
    const std::unique_ptr<Worker> worker = makeWorker();
    const double start = monotonic();
    EXPECT_EQ(failureOf([&] { runTaskMode(*worker, kRequest, TaskWaits{0.3, 0.3}); }), c.message);
    EXPECT_GE(monotonic() - start, 0.3);
    EXPECT_EQ(phaseName(worker->phase), c.phase);
    EXPECT_EQ(has("warm-ready.json"), c.warmReady);
    EXPECT_EQ(has("snapshot.json"), c.anchor);
    EXPECT_FALSE(has("result.json")) << "the entry point publishes the result";
  }
}

TEST_F(TaskFlow, TaskJsonIsCheckedBeforeAnyCliRun) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"([{"kind": "snapshot"}])", "Invalid object"},
      {R"({"request": "x"})", "Invalid string"},
      {R"({"kind": 1})", "Invalid string"},
      {R"({"kind": "Snapshot"})", "Unsupported task kind"},
      {R"({"kind": "warm_host "})", "Unsupported task kind"},
  };
  const std::unique_ptr<Worker> worker = makeWorker();
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    testing::writeText(jobFile("task.json"), text);
    EXPECT_EQ(failureOf([&] { runTaskMode(*worker, kRequest); }), message);
    EXPECT_EQ(phaseName(worker->phase), "preflight");
  }
  EXPECT_EQ(worker->sequence(), 0);
  EXPECT_EQ(testing::directoryNames(job()), std::set<std::string>{"task.json"});
}

TEST_F(TaskFlow, WarmReadyIsPublishedOnlyAfterASuccessfulWarmUp) {
  useScenario(Json{{"host", {{"hostPid", 1}}}});
  put("task.json", {{"kind", "warm_host"}});
  put("begin.json", {{"request", kRequest}});
  const std::unique_ptr<Worker> worker = makeWorker();
  EXPECT_NE(failureOf([&] { runTaskMode(*worker, kRequest); }), "no failure");
  EXPECT_FALSE(has("warm-ready.json"));
  EXPECT_FALSE(has("snapshot.json"));
  EXPECT_EQ(phaseName(worker->phase), "preflight");
}

// Only failures in the two phases around the click reach the system log; the anchor stays beside
// a failure published after it, and "result.json" is always there at the end.
TEST_F(TaskFlow, FailuresReachTheSystemLogOnlyAroundTheClick) {
  struct Case {
    std::string name;
    std::string kind;
    Json scenario;
    Json begin;  // null: the good one
    Json click;  // null: the good one
    std::string message;
    std::string phase;
    std::string outcome;
    bool anchor;
    bool logged;
  };
  const Json turned{{"runs", {{"execute#2", {{"renderer", {{"camera", {{"fovDegrees", 50.0}}}}}}}}}};
  const Json resized{{"runs", {{"execute#2", {{"renderer", {{"metrics", {{"dpiScale", 1.5}}}}}}}}}};
  const Json neverReady{{"renderer", {{"metrics", {{"hasPresentRect", false}}}}}};
  const Json badClick{{"request", kRequest}, {"click", Json::array({1, 2})}};
  const std::string rectangleMessage = RectangleUnavailable().description;
  const std::vector<Case> cases = {
      {"camera turned after the click", "capture_host", turned, nullptr, nullptr, "Camera changed", "after_click",
       "rejected", true, true},
      {"viewport changed after the click", "warm_host", resized, nullptr, nullptr, "Viewport changed", "after_click",
       "rejected", true, true},
      {"renderer never ready", "capture_host", neverReady, nullptr, nullptr, rectangleMessage, "before_click",
       "rectangle_unavailable", false, true},
      {"click for another request", "capture_host", Json::object(), nullptr,
       {{"request", kOtherRequest}, {"click", Json::object()}}, "Click request mismatch", "waiting_click", "rejected",
       true, false},
      {"click member not an object", "warm_host", Json::object(), nullptr, badClick, "Invalid object",
       "waiting_click", "rejected", true, false},
      {"begin for another request", "warm_host", Json::object(), {{"request", kOtherRequest}}, nullptr,
       "Begin request mismatch", "preflight", "rejected", false, false},
      {"begin without a request", "warm_host", Json::object(), Json::object(), nullptr, "Begin request mismatch",
       "preflight", "rejected", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(job());
    mkdir(job().c_str(), 0700);
    logged.clear();
    std::filesystem::remove(scratch.log());  // d5-sim counts its runs in the log
    useScenario(c.scenario);
    putHandshake(c.kind);
    if (!c.begin.is_null()) put("begin.json", c.begin);
    if (!c.click.is_null()) put("click.json", c.click);

    EXPECT_EQ(runEntry(), 1);
    const Json document = result();
    EXPECT_EQ(document["message"], c.message);
    EXPECT_EQ(document["queryDiagnostics"]["phase"], c.phase);
    EXPECT_EQ(document["queryDiagnostics"]["outcome"], c.outcome);
    EXPECT_EQ(has("snapshot.json"), c.anchor);
    if (c.anchor) {
      const Json anchor = Json::parse(testing::readText(jobFile("snapshot.json")));
      EXPECT_EQ(anchor["ok"], true);
      EXPECT_EQ(anchor["queryDiagnostics"]["outcome"], "ready");
    }
    ASSERT_EQ(logged.size(), c.logged ? 1u : 0u);
    if (!c.logged) continue;
    EXPECT_EQ(logged[0][0], "com.vexo.tavisk.material-query");
    EXPECT_EQ(logged[0][1], "viewport");
    const std::string prefix = "viewport-query ";
    ASSERT_EQ(logged[0][2].rfind(prefix, 0), 0u) << logged[0][2];
    EXPECT_EQ(Json::parse(logged[0][2].substr(prefix.size())), document["queryLogDiagnostics"]);
  }
}

TEST_F(TaskFlow, EachKindEndsInItsResultDocumentWithNothingLogged) {
  for (const std::string kind : {"snapshot", "capture_host", "warm_host"}) {
    SCOPED_TRACE(kind);
    std::filesystem::remove_all(job());
    mkdir(job().c_str(), 0700);
    putHandshake(kind);
    ASSERT_EQ(runEntry(), 0) << testing::readText(jobFile("result.json"));
    const Json document = result();
    EXPECT_EQ(document["ok"], true);
    EXPECT_TRUE(document["snapshot"].is_object());
    EXPECT_EQ(document["queryDiagnostics"]["outcome"], "success");
    EXPECT_EQ(has("warm-ready.json"), kind == "warm_host");
    EXPECT_EQ(has("snapshot.json"), kind != "snapshot");
    if (kind == "snapshot") {
      EXPECT_FALSE(document.contains("click"));
      EXPECT_FALSE(document.contains("hostHit"));
      continue;
    }
    EXPECT_EQ(document["click"], (Json{{"x", 3}, {"y", 4}}));
    EXPECT_EQ(document["hostHit"], true);
    EXPECT_EQ(document["queryDiagnostics"]["phase"], "after_click");
    const Json anchor = Json::parse(testing::readText(jobFile("snapshot.json")));
    EXPECT_EQ(anchor["request"], kRequest);
    EXPECT_EQ(anchor["snapshot"], document["snapshot"]) << "an unchanged renderer gives the same look twice";
    EXPECT_TRUE(anchor["timings"].is_array());
  }
  EXPECT_TRUE(logged.empty());
}

// While the worker waits for the click, the plug-in's directory is renamed and a link to another
// private directory is put at its path: the worker keeps to the directory it accepted, reads the
// click there, and ends as it would have; nothing is read or written through the link.
TEST_F(TaskFlow, ADirectorySwappedForALinkMidRunIsNeitherReadNorWrittenThrough) {
  put("task.json", {{"kind", "warm_host"}});
  put("begin.json", {{"request", kRequest}});
  const std::string moved = scratch.file("moved");
  const std::string decoy = scratch.file("decoy");
  // Published whole by a rename, so that the worker never sees half a file.
  const auto publish = [](const std::string& directory, const Json& value) {
    testing::writeText(directory + "/.partial", value.dump());
    rename((directory + "/.partial").c_str(), (directory + "/click.json").c_str());
  };
  std::thread plugin([&] {
    for (int i = 0; i < 3000 && !has("snapshot.json"); ++i) usleep(10000);
    rename(job().c_str(), moved.c_str());
    mkdir(decoy.c_str(), 0700);
    publish(decoy, {{"request", kRequest}, {"click", {{"x", 9}, {"y", 9}}}});
    symlink(decoy.c_str(), job().c_str());
    publish(moved, {{"request", kRequest}, {"click", {{"x", 3}, {"y", 4}}}});
  });
  const int status = runEntry();
  plugin.join();
  const Json document = Json::parse(testing::readText(moved + "/result.json"));
  EXPECT_EQ(status, 0) << document.dump();
  EXPECT_EQ(document["ok"], true);
  EXPECT_EQ(document["click"], (Json{{"x", 3}, {"y", 4}}));
  EXPECT_EQ(document["hostHit"], true);
  EXPECT_EQ(testing::directoryNames(decoy), std::set<std::string>{"click.json"});
}

// A stop during the after-click look ends it as cancelled, and a cancelled pick is never logged,
// even in the phase after the click.
TEST_F(TaskFlow, AStopDuringTheAfterClickLookIsCancelledAndNotLogged) {
  useScenario(Json{{"runs", {{"execute#2", {{"delayMs", 30000}}}}}});
  putHandshake("warm_host");
  std::thread plugin([this] {
    // d5-sim logs each run before it answers: the second execute is the look after the click.
    for (int i = 0; i < 6000; ++i) {
      int executes = 0;
      for (const Json& entry : testing::invocationLog(scratch.log())) executes += entry["kind"] == "execute";
      if (executes >= 2) break;
      usleep(10000);
    }
    kill(getpid(), SIGTERM);
  });
  const double start = monotonic();
  EXPECT_EQ(runEntry(), 1);
  plugin.join();
  EXPECT_LT(monotonic() - start, 25.0) << "the CLI run was ended, not waited out";
  const Json document = result();
  EXPECT_EQ(document["message"], "Cancelled");
  EXPECT_EQ(document["queryDiagnostics"]["phase"], "after_click");
  EXPECT_EQ(document["queryDiagnostics"]["outcome"], "cancelled");
  EXPECT_TRUE(has("snapshot.json"));
  EXPECT_TRUE(logged.empty());
}

}  // namespace
}  // namespace tavisk
