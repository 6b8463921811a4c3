/*
 * Runs the simulator as a separate process and checks its JSON answers, then tests scenario
 * layering, argument parsing and the plan digest by direct calls. The fixture writes a workflow
 * into a temporary folder and steers the simulator through two environment variables, one for its
 * log and one for an optional scenario. Runs are numbered per kind across the processes of one
 * test, so where a scenario names a call number, the order and count of the runs are part of the
 * test.
 */
#include "answers.h"
#include "scenario.h"

#include "cli_runner.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

namespace d5sim {
namespace {

namespace testing = tavisk::testing;

// d5-sim run through the worker's own runner, so that every answer also passes its judgement.
class Sim : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("D5SIM_LOG", dir.file("log.jsonl").c_str(), 1);
    // A scenario set in the surrounding environment would change the default answers that most
    // tests here compare with.
    unsetenv("D5SIM_SCENARIO");
    testing::writeText(dir.file("workflow.json"), Json{{"workflowVersion", "1.0"}, {"operations", operations}}.dump());
  }
  // The variables belong to the whole test process, so they are cleared lest a later test run with
  // this one's files.
  void TearDown() override {
    unsetenv("D5SIM_LOG");
    unsetenv("D5SIM_SCENARIO");
  }
  // Must come before the runs it should affect. Each run is a new process that gets the variable
  // from this one.
  void useScenario(const Json& scenario) {
    testing::writeText(dir.file("scenario.json"), scenario.dump());
    setenv("D5SIM_SCENARIO", dir.file("scenario.json").c_str(), 1);
  }
  // Keeps the JSON only; a test that also needs the standard error calls runCLI itself.
  Json run(const std::vector<std::string>& arguments) { return tavisk::runCLI(D5_SIM, arguments).json; }
  std::vector<std::string> workflow(const char* verb) {
    return {"workflow", verb, "--file", dir.file("workflow.json"), "--json"};
  }
  std::vector<std::string> execute() {
    return {"--host-pid", "4321", "workflow", "execute", "--file", dir.file("workflow.json"),
            "--timeout-ms", "5000", "--json", "--details"};
  }

  testing::TempDir dir;
  // Tests address segments by position: 0 is the camera, 1 the viewport, 2 the model. The model
  // alone has dependsOn, and the face takes the branch for types without a read-back of their own.
  const Json operations = Json::parse(R"([
    {"id":"camera","type":"lite.camera.read.state","target":{"kind":"camera"},"params":{}},
    {"id":"viewport","type":"lite.viewport.read.metrics","target":{"kind":"viewport"}},
    {"id":"model","type":"su.model.info.read","target":{"kind":"model"},"dependsOn":["viewport","camera"]},
    {"id":"face","type":"su.face.read","target":{"kind":"face"}}])");
};

TEST_F(Sim, DoctorReportsAResponsiveHostBoundToTheGivenPid) {
  const Json doctor = run({"--host-pid", "4321", "doctor", "--online", "--target", "all", "--timeout-ms", "5000", "--json"});
  EXPECT_EQ(doctor["ok"], true);
  EXPECT_EQ(doctor["online"]["ok"], true);
  // A set, so the order of the checks does not matter, but a missing, extra or unresponsive target
  // shows in the comparison.
  std::set<std::string> responsive;
  for (const Json& check : doctor["online"]["checks"]) {
    if (check["ok"] == true && check["status"] == "responsive") responsive.insert(check["target"].get<std::string>());
  }
  EXPECT_EQ(responsive, (std::set<std::string>{"su", "su-lite", "lite"}));
  // The pid from the command line comes back because the default host names none; a hostPid in the
  // host would win.
  EXPECT_EQ(doctor["online"]["host"]["hostPid"], 4321);
  EXPECT_FALSE(doctor["online"]["host"]["hostId"].get<std::string>().empty());
  EXPECT_TRUE(doctor["contractSet"]["digest"].is_string());
  EXPECT_EQ(run({"--version", "--json"})["ok"], true);
}

TEST_F(Sim, HelpSupportsTheSevenReadTypesUnderTheDoctorsContract) {
  // The digest depends on the host alone, so the pid given here has no bearing on the comparison
  // with help.
  const Json digest = run({"--host-pid", "1", "doctor", "--json"})["contractSet"]["digest"];
  for (const char* type : {"lite.camera.read.state", "lite.viewport.read.metrics", "su.model.info.read",
                           "su.model.raytest", "su.face.read", "su.entity.find", "su.material.read"}) {
    const Json help = run({"help", "operation", type, "--json"});
    EXPECT_EQ(help["operation"], Json({{"type", type}, {"status", "supported"}, {"risk", "readOnly"},
                                       {"executableHint", "runtime"}}));
    EXPECT_EQ(help["contractSet"]["digest"], digest);
  }
  // A type outside the read set gets a refusal in place of an operation record.
  EXPECT_EQ(run({"help", "operation", "su.model.write", "--json"})["ok"], false);
}

TEST_F(Sim, PlanRepeatsTheOperationsAndExecuteRunsThatPlan) {
  EXPECT_EQ(run(workflow("validate"))["ok"], true);
  const Json plan = run(workflow("plan"))["plan"];
  EXPECT_EQ(plan["risk"]["overall"], "readOnly");
  // Stops the test on a mismatch, because the loop below indexes the segments by the operations'
  // count.
  ASSERT_EQ(plan["segments"].size(), operations.size());
  for (std::size_t i = 0; i < operations.size(); ++i) {
    EXPECT_EQ(plan["segments"][i]["id"], operations[i]["id"]);
    EXPECT_EQ(plan["segments"][i]["type"], operations[i]["type"]);
    EXPECT_EQ(plan["segments"][i]["risk"], "readOnly");
    // Where an operation has no dependsOn both sides read as null, so a key made up by the plan
    // would fail as well.
    EXPECT_EQ(plan["segments"][i].value("dependsOn", Json()), operations[i].value("dependsOn", Json()));
  }
  const Json execution = run(execute())["execution"];
  EXPECT_EQ(execution["ok"], true);
  // Plan and execute ran as two processes; the digests match because each hashes the same
  // operations from the file.
  EXPECT_EQ(execution["plan"]["planDigest"], plan["planDigest"]);
  EXPECT_EQ(execution["plan"]["contractSetDigest"], plan["contractSetDigest"]);
  EXPECT_EQ(execution["plan"]["risk"]["overall"], "readOnly");
  for (const Json& segment : execution["segments"]) {
    EXPECT_EQ(segment["status"], "completed");
    ASSERT_EQ(segment["result"]["operations"].size(), 1u);
    EXPECT_EQ(segment["result"]["operations"][0]["opId"], segment["id"]);
    EXPECT_EQ(segment["result"]["operations"][0]["success"], true);
  }
}

TEST_F(Sim, ExecuteReadsBackACameraAndViewportWithAValidRenderRectangle) {
  const Json segments = run(execute())["execution"]["segments"];
  const Json camera = segments[0]["result"]["operations"][0]["readBack"]["value"];
  const Json metrics = segments[1]["result"]["operations"][0]["readBack"]["value"];
  const Json model = segments[2]["result"];
  for (const char* key : {"position", "forward", "up"}) EXPECT_EQ(camera[key].size(), 3u);
  EXPECT_EQ(camera["aspectMode"], "fill");
  EXPECT_EQ(metrics["hasWindow"], true);
  EXPECT_EQ(metrics["hasRenderMetrics"], true);
  const Json& drawable = metrics["drawableClientSize"];
  const Json& rect = metrics["presentRect"];
  EXPECT_EQ(metrics["hasPresentRect"], true);
  EXPECT_EQ(metrics["hasSwapchain"], true);
  // The picture must lie inside the window's drawable: a rectangle at x 100 and 800 wide needs a
  // drawable at least 900 wide. Touching the edge is allowed.
  EXPECT_GE(rect["x"].get<double>(), 0);
  EXPECT_GT(rect["width"].get<double>(), 0);
  EXPECT_LE(rect["x"].get<double>() + rect["width"].get<double>(), drawable["width"].get<double>());
  EXPECT_LE(rect["y"].get<double>() + rect["height"].get<double>(), drawable["height"].get<double>());
  EXPECT_EQ(model["operations"][0]["success"], true);
  EXPECT_TRUE(model["operations"][0]["model"].is_object());
  const Json final = model["metadata"]["modelContext"]["final"];
  EXPECT_TRUE(final["objectId"].is_number());
  EXPECT_FALSE(final["guid"].get<std::string>().empty());
}

TEST_F(Sim, ScenarioOverridesApplyPerKindAndPerCallNumber) {
  // The top-level host patch holds for every run, "doctor" for each doctor run, and a "#2" entry
  // for the second run of its kind alone. "host" and "renderer" change what the answer is built
  // from, "merge" patches the answer, and "answer" replaces it.
  useScenario(Json::parse(R"({
    "host": {"hostId": "scenario-host"},
    "runs": {
      "doctor": {"host": {"hostPid": 77}},
      "doctor#2": {"merge": {"online": {"ok": false}}},
      "execute#2": {"renderer": {"camera": {"fovDegrees": 50.0}}},
      "version#2": {"answer": {"ok": false, "error": "broken"}, "exit": 4, "stderr": "boom"}
    }})"));
  const Json first = run({"--host-pid", "9", "doctor", "--json"});
  // Both layers show at once: the hostId from the top level and the hostPid from the doctor entry,
  // which beats the 9 on the command line.
  EXPECT_EQ(first["online"]["host"], Json({{"hostPid", 77}, {"hostId", "scenario-host"}}));
  EXPECT_EQ(first["online"]["ok"], true);
  EXPECT_EQ(run({"--host-pid", "9", "doctor", "--json"})["online"]["ok"], false);

  const auto fov = [](const Json& answer) {
    return answer["execution"]["segments"][0]["result"]["operations"][0]["readBack"]["value"]["fovDegrees"];
  };
  EXPECT_EQ(fov(run(execute())), 35.0);
  // Only the second execute run has the patch. The third is back at 35, which shows that a patch
  // does not linger.
  EXPECT_EQ(fov(run(execute())), 50.0);
  EXPECT_EQ(fov(run(execute())), 35.0);

  EXPECT_EQ(run({"--version", "--json"})["ok"], true);
  // The second version run exits with 4, and runCLI still returns its JSON and standard error
  // rather than throwing.
  const tavisk::CLIResult broken = tavisk::runCLI(D5_SIM, {"--version", "--json"});
  EXPECT_EQ(broken.json, Json({{"ok", false}, {"error", "broken"}}));
  EXPECT_EQ(broken.standardError, "boom");

  const std::vector<Json> log = testing::invocationLog(dir.file("log.jsonl"));
  // Two doctor, three execute and two version runs make seven. The size is asserted first because
  // an entry is indexed below.
  ASSERT_EQ(log.size(), 7u);
  std::vector<std::string> kinds;
  for (const Json& entry : log) kinds.push_back(entry["kind"].get<std::string>() + "#" + std::to_string(entry["call"].get<int>()));
  EXPECT_EQ(kinds, (std::vector<std::string>{"doctor#1", "doctor#2", "execute#1", "execute#2", "execute#3",
                                             "version#1", "version#2"}));
  EXPECT_EQ(log[0]["args"], Json({"--host-pid", "9", "doctor", "--json"}));
}

TEST_F(Sim, ARendererMemberRemovedByTheScenarioIsLeftOutOfTheAnswer) {
  // In a renderer patch null removes the member. The names cross over in the answer: "info" feeds
  // the operation's "model", while "model" feeds the modelContext in the metadata.
  useScenario(Json::parse(R"({"renderer": {"camera": null, "model": null, "info": null}})"));
  const Json segments = run(execute())["execution"]["segments"];
  EXPECT_EQ(segments[0]["result"]["operations"][0]["readBack"], Json::object());
  // The metrics were not removed, so the neighbouring read still has its value.
  EXPECT_TRUE(segments[1]["result"]["operations"][0]["readBack"]["value"].is_object());
  const Json& model = segments[2]["result"];
  EXPECT_FALSE(model["operations"][0].contains("model"));
  EXPECT_EQ(model["metadata"]["modelContext"], Json::object());
}

TEST_F(Sim, AnUnreadableWorkflowOrCommandIsRefused) {
  // The absent file is refused when the operations are loaded, the unknown command after no kind
  // has matched. Both come back as JSON with "ok" false.
  EXPECT_EQ(tavisk::runCLI(D5_SIM, {"workflow", "plan", "--file", dir.file("absent.json"), "--json"}).json["ok"], false);
  EXPECT_EQ(tavisk::runCLI(D5_SIM, {"render", "--json"}).json["ok"], false);
}

TEST(SimBehaviour, OnwardEntriesHoldFromTheirRunOnAndExactEntriesWin) {
  const Json scenario = Json::parse(R"({"runs": {
    "execute": {"delayMs": 1, "stderr": "base"},
    "execute#2+": {"delayMs": 2},
    "execute#4+": {"delayMs": 4},
    "execute#5": {"delayMs": 50},
    "execute#x+": {"delayMs": 99}}})");
  // Call 1 has only the base entry. Calls 2 and 3 take "#2+", and call 4 takes "#4+", the later
  // start. Call 5 has an exact entry, which beats the onward ones, and call 6 falls back to "#4+".
  // The entry "#x+" has no number and never applies, so 99 never appears.
  const int expected[] = {1, 2, 2, 4, 50, 4};
  for (int call = 1; call <= 6; ++call) {
    const Json behaviour = behaviourFor(scenario, "execute", call);
    EXPECT_EQ(behaviour["delayMs"], expected[call - 1]) << call;
    // The numbered entries set only delayMs, so the base entry's stderr shows through in every
    // call.
    EXPECT_EQ(behaviour["stderr"], "base");
  }
  // A kind without entries gets an empty behaviour.
  EXPECT_TRUE(behaviourFor(scenario, "doctor", 1).empty());
}

TEST(SimBehaviour, NullsInPatchesSurviveTheLayering) {
  // The null in "plan#2" is an instruction for the answer, to drop contractSetDigest. Were the
  // layers joined by the usual merge-patch rule, the null would be used up there and the digest
  // would stay in the answer.
  const Json scenario = Json::parse(R"({"runs": {
    "plan": {"merge": {"plan": {"risk": {"overall": "mutating"}}}},
    "plan#2": {"merge": {"plan": {"contractSetDigest": null}}}}})");
  EXPECT_EQ(behaviourFor(scenario, "plan", 1), Json::parse(R"({"merge": {"plan": {"risk": {"overall": "mutating"}}}})"));
  // The second call holds both patches, the base one for the risk and its own for the digest.
  EXPECT_EQ(behaviourFor(scenario, "plan", 2),
            Json::parse(R"({"merge": {"plan": {"risk": {"overall": "mutating"}, "contractSetDigest": null}}})"));
}

TEST(SimParsing, KindsOfTheContract) {
  EXPECT_EQ(parseInvocation({"--version", "--json"}).kind, "version");
  // The pid option and its value stand before the command and must not be taken for it.
  const Invocation doctor = parseInvocation({"--host-pid", "12", "doctor", "--json"});
  EXPECT_EQ(doctor.kind, "doctor");
  EXPECT_EQ(doctor.hostPid, 12);
  EXPECT_EQ(parseInvocation({"help", "operation", "su.face.read", "--json"}).operationType, "su.face.read");
  const Invocation execute = parseInvocation({"--host-pid", "1", "workflow", "execute", "--file", "/j/w.json"});
  EXPECT_EQ(execute.kind, "execute");
  EXPECT_EQ(execute.file, "/j/w.json");
  // The verb counts only after "workflow"; alone it is no command.
  EXPECT_EQ(parseInvocation({"execute"}).kind, "unknown");
}

TEST(SimDigest, DiffersForDifferentOperations) {
  // The same text parsed twice gives separate but equal values, so the digest must depend on
  // content alone.
  EXPECT_EQ(planDigest(Json::parse(R"([{"id":"a"}])")), planDigest(Json::parse(R"([{"id":"a"}])")));
  EXPECT_NE(planDigest(Json::parse(R"([{"id":"a"}])")), planDigest(Json::parse(R"([{"id":"b"}])")));
}

}  // namespace
}  // namespace d5sim
