// The real query-worker driven by plugin-sim against d5-sim, end to end: every task kind, faults
// of the plug-in's files, a stop signal at each phase, the CLI runs a warm capture costs and a
// renderer that changes under the click. plugin-sim runs as a program and reports in JSON.
#include "base/child_process.h"
#include "base/system_error.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <unistd.h>

// POSIX leaves this declaration to the program; spawn() walks the array to hand our environment on
// to plugin-sim.
extern char** environ;

namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

// Passed with --request, so that the tests can look for the same value in the result, the anchor
// and warm-ready.json.
const std::string kRequest = "0123456789abcdef0123456789abcdef";

// A file that cannot be opened reads as empty text rather than as an error. Json::parse then
// throws in the tests, while spawn() asks it not to and checks for a discarded value.
std::string readText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The worker's numbered diagnosis files and workflow files: one per CLI run or plan, not part of
// the handshake.
bool isRunFile(const std::string& what) {
  // At least three digits must lead: "012-result.json" is a run file, while the plain
  // "result.json" does not match and stays in the handshake. Static, so the expression is compiled
  // once and not for each event.
  static const std::regex pattern("^([0-9]{3,}-(result|stderr)\\.json|workflow-.*\\.json)$");
  return std::regex_match(what, pattern);
}

// What one plugin-sim run left: its exit code and its JSON report. When the program could not be
// started, status stays -1 and doc null; when its output was not JSON, doc is an empty object.
struct Request {
  int status = -1;
  Json doc;

  // Keeps the order of the timeline and drops the run files, so that a test can compare the whole
  // list however many CLI runs the worker needed.
  std::vector<std::string> handshake() const {
    std::vector<std::string> whats;
    for (const Json& event : doc["events"]) {
      if (!isRunFile(event["what"])) whats.push_back(event["what"]);
    }
    return whats;
  }
  // How many CLI runs the worker recorded between two events of the timeline.
  int runsBetween(const std::string& from, const std::string& to) const {
    // -1 means that `from` has not been seen, so runs before it do not count. With begin.json,
    // 004-result.json, 004-stderr.json, snapshot.json the answer is 1: only the result file of a
    // run is counted.
    int count = -1;
    for (const Json& event : doc["events"]) {
      const std::string what = event["what"];
      if (what == from) count = 0;
      else if (what == to) return count;
      else if (count >= 0 && std::regex_match(what, std::regex("^[0-9]{3,}-result\\.json$"))) ++count;
    }
    // `to` never came. -1 keeps this apart from 0, which says that both events came with no run
    // between them.
    return -1;
  }
  const Json& result() const { return doc["result"]; }
  // The result is null when no "result.json" appeared, and value() throws on null. The empty
  // string lets the comparison in the test fail in the usual way instead.
  std::string message() const { return result().is_object() ? result().value("message", "") : ""; }
  // The const operator[] does not add a missing key, so a result that is an object has to carry
  // "queryDiagnostics", here and in outcome().
  std::string phase() const { return result().is_object() ? result()["queryDiagnostics"].value("phase", "") : ""; }
  std::string outcome() const { return result().is_object() ? result()["queryDiagnostics"].value("outcome", "") : ""; }
};

// Gives each test a temporary directory of its own, which holds the job directories, the scenario,
// d5-sim's log and plugin-sim's output. Tests call play(), which prepares these files and goes
// through spawn(); kept() and runKinds() then read what the latest run left, so they must be used
// before the next play().
class WorkerEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "worker-e2e.XXXXXX").string();
    // mkdtemp replaces the X's in the string itself, so afterwards `pattern` is the real path.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    fs::create_directory(jobs());
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path jobs() const { return root_ / "jobs"; }
  fs::path runLog() const { return root_ / "d5-sim.log"; }

  // One request; `scenario` (unless null) goes to d5-sim, whose runs are logged afresh.
  Request play(std::vector<std::string> args, const Json& scenario = nullptr) {
    // Emptied before each run, because kept() takes whatever directory it finds first.
    fs::remove_all(jobs());
    fs::create_directory(jobs());
    fs::remove(runLog());
    std::vector<std::string> env = {"D5SIM_LOG=" + runLog().string()};
    if (!scenario.is_null()) {
      // The temporary stream closes at the end of this statement, so the scenario is completely
      // written before plugin-sim starts.
      std::ofstream(root_ / "scenario.json") << scenario.dump();
      env.push_back("D5SIM_SCENARIO=" + (root_ / "scenario.json").string());
    }
    std::vector<std::string> words = {PLUGIN_SIM, "--json", "--worker", QUERY_WORKER, "--cli",
                                      fs::canonical(D5_SIM).string(), "--tmpdir", jobs().string(),
                                      "--request", kRequest, "--timeout", "120"};
    words.insert(words.end(), args.begin(), args.end());
    return spawn(words, env);
  }

  Request spawn(std::vector<std::string> words, std::vector<std::string> env) {
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string text = *entry;
      // D5SIM_ variables of the calling shell are left out, so that only those set by play() reach
      // the simulator. rfind with position 0 matches at the start of the text only.
      if (text.rfind("D5SIM_", 0) != 0) env.push_back(text);
    }
    const std::string out = (root_ / "stdout").string();
    base::SpawnOptions options;
    options.arguments = std::move(words);
    options.environment = std::move(env);
    // A file and not a pipe: nobody reads while wait() blocks, and a long report would fill a pipe
    // and stall both sides.
    options.output = base::Stream::file(out, base::FileMode::Truncate);
    Request run;
    try {
      base::ChildProcess sim(options);
      run.status = sim.wait().shellCode();
    } catch (const base::SystemError&) {
      return run;
    }
    // The last argument turns exceptions off: broken output gives a discarded value, replaced
    // below by an empty object so that lookups still work.
    run.doc = Json::parse(readText(out), nullptr, false);
    if (run.doc.is_discarded()) run.doc = Json::object();
    return run;
  }

  // The kinds of the CLI runs d5-sim logged, in order.
  std::vector<std::string> runKinds() const {
    // The log holds one JSON object per line. Without a log the list is empty; a malformed line
    // throws and fails the test.
    std::vector<std::string> kinds;
    std::ifstream in(runLog());
    for (std::string line; std::getline(in, line);) kinds.push_back(Json::parse(line)["kind"]);
    return kinds;
  }

  // The one job directory left after --keep.
  fs::path kept() const {
    for (const auto& entry : fs::directory_iterator(jobs())) return entry.path();
    return {};
  }

  fs::path root_;
};

TEST_F(WorkerEndToEnd, EveryKindPlaysItsHandshakeAndEndsWithTheResultLast) {
  // The fractional x and the extra "note" show whether the click comes back whole and not rebuilt
  // from known fields.
  const Json click = {{"point", {{"x", 412.5}, {"y", 300}}}, {"clientSize", {{"width", 800}, {"height", 450}}},
                      {"note", "passed through"}};
  const std::vector<std::pair<std::string, std::vector<std::string>>> kinds = {
      {"snapshot", {"task.json", "worker started", "result.json", "worker exited"}},
      {"capture_host", {"task.json", "worker started", "snapshot.json", "click.json", "result.json", "worker exited"}},
      {"warm_host", {"task.json", "worker started", "warm-ready.json", "begin.json", "snapshot.json", "click.json",
                     "result.json", "worker exited"}},
  };
  for (const auto& [kind, expected] : kinds) {
    SCOPED_TRACE(kind);
    const Request run = play({"--keep", "--click", click.dump(), kind});
    ASSERT_EQ(run.status, 0) << run.doc.dump(1);
    EXPECT_EQ(run.handshake(), expected);
    EXPECT_EQ(run.doc["workerStderr"], "");
    EXPECT_EQ(run.result()["ok"], true);
    EXPECT_EQ(run.result()["request"], kRequest);
    EXPECT_EQ(run.outcome(), "success");

    const fs::path dir = kept();
    for (const auto& entry : fs::directory_iterator(dir)) {
      EXPECT_NE(entry.path().filename().string()[0], '.') << "no temporary file is left behind";
    }
    if (kind == "snapshot") {
      EXPECT_EQ(run.phase(), "readonly_snapshot");
      EXPECT_FALSE(run.result().contains("click"));
      continue;
    }
    EXPECT_EQ(run.phase(), "after_click");
    EXPECT_EQ(run.result()["click"], click);
    EXPECT_EQ(run.result()["hostHit"], true);
    const Json anchor = Json::parse(readText(dir / "snapshot.json"));
    EXPECT_EQ(anchor["ok"], true);
    EXPECT_EQ(anchor["request"], kRequest);
    EXPECT_EQ(anchor["queryDiagnostics"]["outcome"], "ready");
    EXPECT_EQ(anchor["queryDiagnostics"]["phase"], "before_click");
    // No scenario alters the renderer here, so the look after the click has to repeat the
    // anchor's.
    EXPECT_EQ(anchor["snapshot"], run.result()["snapshot"]);
    if (kind == "warm_host") {
      EXPECT_EQ(Json::parse(readText(dir / "warm-ready.json")), (Json{{"ok", true}, {"request", kRequest}}));
    }
  }
}

TEST_F(WorkerEndToEnd, AfterTheWarmUpEachReadySnapshotCostsOneCliRun) {
  const Request warm = play({"warm_host"});
  ASSERT_EQ(warm.status, 0) << warm.doc.dump(1);
  EXPECT_EQ(warm.runsBetween("begin.json", "snapshot.json"), 1);
  EXPECT_EQ(warm.runsBetween("click.json", "result.json"), 1);
  const std::vector<std::string> kinds = runKinds();
  // Searching backwards finds the last plan, and the range from rbegin() to it is what ran
  // afterwards, newest first. A log of doctor, plan, execute, execute leaves execute, execute.
  const auto plan = std::find(kinds.rbegin(), kinds.rend(), "plan");
  ASSERT_NE(plan, kinds.rend());
  EXPECT_EQ(std::vector<std::string>(kinds.rbegin(), plan), (std::vector<std::string>{"execute", "execute"}))
      << "nothing but the two looks follows the warm-up";
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "doctor"), 1);

  // A renderer that offers its picture area only from the third look: the anchor waits for it.
  const Json late = {{"runs", {{"execute", {{"renderer", {{"metrics", {{"hasPresentRect", false}}}}}}},
                               {"execute#3+", {{"renderer", {{"metrics", {{"hasPresentRect", true}}}}}}}}}};
  const Request waited = play({"warm_host"}, late);
  ASSERT_EQ(waited.status, 0) << waited.doc.dump(1);
  // Looks 1 and 2 report no picture area and look 3 does, hence three runs before the anchor. The
  // look after the click is the fourth, which "#3+" covers too, so it succeeds at once.
  EXPECT_EQ(waited.runsBetween("begin.json", "snapshot.json"), 3);
  EXPECT_EQ(waited.runsBetween("click.json", "result.json"), 1);
}

TEST_F(WorkerEndToEnd, FaultyPluginFilesEndInTheirFailureInTheirPhase) {
  struct Case {
    std::string fault;
    std::string kind;
    std::string message;
    std::string phase;
  };
  const std::vector<Case> cases = {
      {"begin=oversized", "warm_host", "Task input invalid or oversized", "preflight"},
      {"begin=wrong-request", "warm_host", "Begin request mismatch", "preflight"},
      {"begin=no-request", "warm_host", "Begin request mismatch", "preflight"},
      {"begin=not-object", "warm_host", "Invalid object", "preflight"},
      {"begin=symlink", "warm_host", "Cannot open task input", "preflight"},
      {"begin=foreign-owner", "warm_host", "Task input invalid or oversized", "preflight"},
      {"click=oversized", "warm_host", "Task input invalid or oversized", "waiting_click"},
      {"click=wrong-request", "capture_host", "Click request mismatch", "waiting_click"},
      {"click=click-not-object", "capture_host", "Invalid object", "waiting_click"},
      {"click=symlink", "capture_host", "Cannot open task input", "waiting_click"},
      {"click=foreign-owner", "capture_host", "Task input invalid or oversized", "waiting_click"},
      {"click=directory", "capture_host", "Task input invalid or oversized", "waiting_click"},
      {"task=no-kind", "warm_host", "Invalid string", "preflight"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    if (c.fault.ends_with("foreign-owner") && ::geteuid() != 0) continue;  // needs the right to give files away
    const Request run = play({"--keep", "--corrupt", c.fault, c.kind});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.doc["workerExit"], (Json{{"status", 1}}));
    EXPECT_EQ(run.result()["ok"], false);
    EXPECT_EQ(run.result()["stage"], "error");
    EXPECT_EQ(run.message(), c.message);
    EXPECT_EQ(run.phase(), c.phase);
    EXPECT_EQ(run.outcome(), "rejected");
    const std::vector<std::string> handshake = run.handshake();
    // Guards the index below: with fewer than two events the unsigned subtraction would wrap
    // around.
    ASSERT_GE(handshake.size(), 2u);
    EXPECT_EQ(handshake[handshake.size() - 2], "result.json");
    // A click file is read only after the anchor was published, so snapshot.json must exist for
    // exactly these faults.
    const bool anchored = c.phase == "waiting_click";
    EXPECT_EQ(fs::exists(kept() / "snapshot.json"), anchored) << "the anchor stays beside the failure";
  }
}

TEST_F(WorkerEndToEnd, AStopSignalAtAnyPhaseEndsInCancelled) {
  // Slow looks, so that a signal after begin.json or click.json lands in the middle of a CLI run.
  const Json slow = {{"runs", {{"execute", {{"delayMs", 400}}}}}};
  // A signal sent right after one of our files may reach the worker before it has taken the file,
  // so the phase after begin.json and click.json is one of two.
  struct Case {
    std::string at;
    std::set<std::string> phases;
    // Whether snapshot.json is already out when the signal comes. After "begin" it is not, since
    // the first look alone takes 400 ms.
    bool anchored;
  };
  const std::vector<Case> cases = {
      {"warm-ready", {"preflight"}, false},
      {"begin", {"preflight", "before_click"}, false},
      {"snapshot", {"waiting_click"}, true},
      {"click", {"waiting_click", "after_click"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at);
    const Request run = play({"--keep", "--sigterm-at", c.at, "warm_host"}, slow);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.doc["workerExit"], (Json{{"status", 1}}));
    EXPECT_EQ(run.message(), "Cancelled");
    EXPECT_EQ(run.outcome(), "cancelled");
    EXPECT_EQ(c.phases.count(run.phase()), 1u) << run.phase();
    EXPECT_EQ(fs::exists(kept() / "snapshot.json"), c.anchored);
    EXPECT_EQ(run.handshake().back(), "worker exited");
  }
  // Right at the launch the worker may not have its handler yet; it ends either way.
  const Request atLaunch = play({"--sigterm-at", "launch", "warm_host"}, slow);
  EXPECT_EQ(atLaunch.status, 1);
  // A worker killed by the default action of SIGTERM writes no result, so message() is empty and
  // the recorded signal has to account for the end.
  EXPECT_TRUE(atLaunch.message() == "Cancelled" || atLaunch.doc["workerExit"] == (Json{{"signal", SIGTERM}}))
      << atLaunch.doc.dump(1);
}

TEST_F(WorkerEndToEnd, ARendererChangeBetweenAnchorAndClickFailsAfterTheClick) {
  const std::vector<std::pair<Json, std::string>> changes = {
      {{{"camera", {{"position", {121.5, -340.25, 165.0}}}}}, "Camera changed"},
      {{{"model", {{"guid", "another-model"}}}}, "Model changed during pick"},
      {{{"metrics", {{"presentRect", {{"x", 0}, {"y", 0}, {"width", 1599}, {"height", 900}}}}}},
       "Viewport rectangle changed"},
  };
  for (const auto& [renderer, message] : changes) {
    SCOPED_TRACE(message);
    // The first look, which makes the anchor, sees the unchanged renderer; "#2+" applies the
    // change from the second look on, the one after the click.
    const Request run = play({"--keep", "warm_host"}, {{"runs", {{"execute#2+", {{"renderer", renderer}}}}}});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.message(), message);
    EXPECT_EQ(run.phase(), "after_click");
    EXPECT_EQ(run.outcome(), "rejected");
    EXPECT_TRUE(run.result()["queryLogDiagnostics"].is_object());
    EXPECT_TRUE(fs::exists(kept() / "snapshot.json"));
  }
}

}  // namespace
