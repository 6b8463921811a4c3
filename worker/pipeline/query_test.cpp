// The query pipeline against d5-sim: run counts and rounds, the caches, and every verification
// reached through a scenario. The test process plays the launching SketchUp.
#include "check.h"
#include "failure.h"
#include "operation_result.h"
#include "plans.h"
#include "preflight.h"
#include "operations.h"
#include "process_state.h"
#include "test_support.h"
#include "worker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace tavisk {
namespace {

using testing::TempDir;

using testing::failureOf;

// Leaves out "params", so lists built with it also show that validate accepts an operation without
// that member.
Json op(const std::string& id, const std::string& type) {
  return Json{{"id", id}, {"type", type}, {"target", {{"kind", id}}}};
}

// GoogleTest builds a new fixture object for each test, so a test starts with a new worker and
// with empty caches, and its run counts do not depend on other tests.
class Query : public ::testing::Test {
 protected:
  void SetUp() override {
    // canonical gives an absolute path with links resolved, and throws if the simulator does not
    // exist.
    worker = std::make_unique<Worker>(std::filesystem::canonical(D5_SIM).string(), JobFiles(job()), getppid());
  }

  void useScenario(const Json& scenario) const { scratch.useScenario(scenario); }
  std::string job() const { return scratch.job(); }
  std::vector<Json> log() const { return testing::invocationLog(scratch.log()); }
  std::vector<std::string> kinds() const {
    std::vector<std::string> result;
    for (const Json& entry : log()) result.push_back(entry["kind"]);
    return result;
  }
  // The runs made by `action`, by kind, in the order they were logged.
  std::vector<std::string> runsOf(const std::function<void()>& action) {
    // Relies on the log growing at its end: the length before the action is the index of the
    // action's first run. If the action starts no run, the returned range is empty and equals
    // Runs{}.
    const std::size_t before = log().size();
    action();
    const std::vector<std::string> all = kinds();
    return {all.begin() + static_cast<std::ptrdiff_t>(before), all.end()};
  }

  // Members are destroyed in reverse order, so the worker goes before the environment whose job
  // directory it uses.
  testing::SimEnvironment scratch;
  std::unique_ptr<Worker> worker;
};

using Runs = std::vector<std::string>;

// The eight runs are version and doctor together, three helps together, then validate, plan and
// execute one by one: 2 + 3 + 1 + 1 + 1 in five rounds. The second check finds host, types and
// plan cached and has just the execute run left.
TEST_F(Query, AColdCheckMakesEightRunsInFiveRoundsAndASecondOneRun) {
  // Every run takes a while, so that runs of one round overlap and rounds do not.
  const Json slow{{"delayMs", 700}};
  // execute is missing from this list on purpose of the timing below: four rounds are slowed, the
  // fifth is not.
  useScenario(Json{{"runs", {{"version", slow}, {"doctor", slow}, {"help", slow}, {"validate", slow}, {"plan", slow}}}});
  const Json result = check(*worker);

  const std::vector<Json> runs = log();
  ASSERT_EQ(runs.size(), 8u);
  std::vector<std::string> first{runs[0]["kind"], runs[1]["kind"]};
  // Runs of one round may be logged in either order, so they are sorted before the comparison.
  std::sort(first.begin(), first.end());
  EXPECT_EQ(first, (Runs{"doctor", "version"}));
  std::vector<std::string> helped;
  for (int i = 2; i < 5; ++i) {
    EXPECT_EQ(runs[i]["kind"], "help");
    // helpArguments builds help, operation, type, --json, which puts the type at index 2.
    helped.push_back(runs[i]["args"][2]);
  }
  std::sort(helped.begin(), helped.end());
  EXPECT_EQ(helped, (Runs{"lite.camera.read.state", "lite.viewport.read.metrics", "su.model.info.read"}));
  EXPECT_EQ(runs[5]["kind"], "validate");
  EXPECT_EQ(runs[6]["kind"], "plan");
  // The rounds: starts within one round lie closer together than one run lasts; each round starts
  // after the previous one ended.
  const auto start = [&](int i) { return runs[i]["start"].get<double>(); };
  EXPECT_LT(std::fabs(start(1) - start(0)), 0.7);
  EXPECT_LT(std::max({start(2), start(3), start(4)}) - std::min({start(2), start(3), start(4)}), 0.7);
  // The earliest help is measured against the later start of version and doctor. That later run
  // lasts at least 0.7 seconds, so a smaller gap would mean that help did not wait for both
  // answers.
  EXPECT_GE(std::min({start(2), start(3), start(4)}) - std::max(start(0), start(1)), 0.7);
  EXPECT_GE(start(5) - std::max({start(2), start(3), start(4)}), 0.7);
  EXPECT_GE(start(6) - start(5), 0.7);
  EXPECT_EQ(runs[7]["kind"], "execute");

  EXPECT_EQ(result["ok"], true);
  EXPECT_EQ(result["stage"], "snapshot");
  EXPECT_EQ(result["readOnly"], true);
  EXPECT_EQ(result["cli"], worker->cli());
  EXPECT_EQ(result["version"], *worker->version);
  EXPECT_EQ(result["doctor"], *worker->doctor);
  EXPECT_EQ(result["plan"]["plan"]["segments"].size(), 3u);
  EXPECT_EQ(result["execution"]["execution"]["ok"], true);
  ASSERT_EQ(worker->timings.size(), 1u);
  // The types stand in request order, unlike the help runs, which prepare issues in sorted order.
  EXPECT_EQ(worker->timings[0]["operations"],
            Json::array({"lite.camera.read.state", "lite.viewport.read.metrics", "su.model.info.read"}));
  // Four slowed rounds one after another take at least 4 x 0.7 = 2.8 seconds, and execute adds its
  // own time on top.
  EXPECT_GT(worker->timings[0]["seconds"].get<double>(), 2.8);

  EXPECT_EQ(runsOf([&] { check(*worker); }), Runs{"execute"});
  EXPECT_EQ(worker->timings.size(), 2u);
}

TEST_F(Query, EveryRunLeavesItsNumberedAnswerAndTheWorkflowFileItsOperations) {
  check(*worker);
  const std::set<std::string> names = testing::directoryNames(job());
  // Eight runs number their answers 1 to 8; n = 9 is expected to be absent, which shows that no
  // further answer was written.
  for (int n = 1; n <= 9; ++n) EXPECT_EQ(names.count(callFileName(n, "-result.json")), n <= 8 ? 1u : 0u) << n;
  std::vector<std::string> workflows;
  for (const std::string& name : names) {
    if (name.starts_with("workflow-")) workflows.push_back(name);
  }
  ASSERT_EQ(workflows.size(), 1u);
  const std::string& name = workflows[0];
  // A UUID in text form has 36 characters, 32 hex digits and 4 hyphens, so the whole name is 9 +
  // 36 + 5 = 50 characters long.
  ASSERT_EQ(name.size(), std::string("workflow-").size() + 36 + std::string(".json").size());
  EXPECT_TRUE(name.ends_with(".json"));
  // Skips the 9 characters of "workflow-" and the 5 of ".json", which contain lowercase letters
  // themselves; what is left, the UUID, must have none.
  EXPECT_TRUE(std::none_of(name.begin() + 9, name.end() - 5, [](char c) { return c >= 'a' && c <= 'z'; })) << name;
  EXPECT_EQ(Json::parse(testing::readText(job() + "/" + name)),
            (Json{{"workflowVersion", "1.0"}, {"operations", defaultOperations()}}));
  // The logged run has two more arguments in front than the list check passes, beginning with
  // --host-pid, so the path moves from index 3 to index 5. The path is compared through
  // files().root(), the directory the worker itself uses.
  EXPECT_EQ(log().back()["args"][5], worker->files().root() + "/" + name);
  EXPECT_EQ(log().back()["args"][0], "--host-pid");
}

TEST_F(Query, HelpRunsGoInAscendingGroupsOfThreeOncePerType) {
  // Five operations with four distinct types, since e and d share su.face.read. Sorted, the first
  // group is su.entity.find, su.face.read and su.material.read, and su.model.raytest is left for
  // the second.
  const Json operations = Json::array({op("e", "su.face.read"), op("a", "su.material.read"),
                                       op("b", "su.entity.find"), op("c", "su.model.raytest"),
                                       op("d", "su.face.read")});
  check(*worker, operations);
  std::vector<std::string> helped;
  for (const Json& entry : log()) {
    if (entry["kind"] == "help") helped.push_back(entry["args"][2]);
  }
  ASSERT_EQ(helped.size(), 4u);
  // Just the first three are sorted, because the order within a group is open. The fourth stays
  // where it was logged, so the comparison still proves that su.model.raytest ran in a later
  // group.
  std::sort(helped.begin(), helped.begin() + 3);
  EXPECT_EQ(helped, (Runs{"su.entity.find", "su.face.read", "su.material.read", "su.model.raytest"}));
  EXPECT_EQ(worker->types, (std::set<std::string>{"su.entity.find", "su.face.read", "su.material.read", "su.model.raytest"}));
  // Known types cost no help run; a new type costs one.
  EXPECT_EQ(runsOf([&] { check(*worker, Json::array({op("x", "su.face.read"), op("y", "lite.camera.read.state")})); }),
            (Runs{"help", "validate", "plan", "execute"}));
}

TEST_F(Query, PlansAreCachedByContentWithMembersInAnyOrder) {
  check(*worker);
  Json reordered = Json::array();
  for (const Json& operation : defaultOperations()) {
    // Writes the same members with params first and id last. The values are unchanged, so the
    // encoded key must come out the same as for the default list.
    reordered.push_back(Json::parse(R"({"params":{},"target":)" + operation["target"].dump() + R"(,"type":)" +
                                    operation["type"].dump() + R"(,"id":)" + operation["id"].dump() + "}"));
  }
  EXPECT_EQ(runsOf([&] { check(*worker, reordered); }), Runs{"execute"});
  // Exchanging camera and model changes the list itself and so the key. The types are already
  // known, which is why validate and plan run again but help does not.
  Json swapped = defaultOperations();
  std::swap(swapped[0], swapped[2]);
  EXPECT_EQ(runsOf([&] { check(*worker, swapped); }), (Runs{"validate", "plan", "execute"}));
  // The reordered request added no entry: one plan belongs to the default list and one to the
  // swapped list.
  EXPECT_EQ(worker->plans.size(), 2u);
  // Adding the second plan did not push out the first, so prewarm finds everything cached and
  // starts no run at all.
  EXPECT_EQ(runsOf([&] { prewarm(*worker); }), Runs{});
}

TEST_F(Query, PrewarmLeavesOnlyTheExecuteRunForTheDefaultQuery) {
  Runs runs = runsOf([&] { prewarm(*worker); });
  // version and doctor share a round and may be logged in either order; the five runs after them
  // have a fixed sequence of kinds and stay unsorted.
  std::sort(runs.begin(), runs.begin() + 2);
  EXPECT_EQ(runs, (Runs{"doctor", "version", "help", "help", "help", "validate", "plan"}));
  // The timing record is created in check, which prewarm does not go through.
  EXPECT_TRUE(worker->timings.empty());
  EXPECT_EQ(runsOf([&] { check(*worker); }), Runs{"execute"});
}

TEST_F(Query, ThePreflightHoldsForJustUnder120Seconds) {
  check(*worker);
  // Moving the stamp back ages the cache without waiting. The 0.5 seconds left up to 120 are the
  // time check has to reach the comparison.
  worker->checkedAt = monotonic() - 119.5;
  EXPECT_EQ(runsOf([&] { check(*worker); }), Runs{"execute"});
  // At least 120.0 seconds have passed when prepare compares, and the comparison includes the
  // limit, so version, doctor, help and the plan are all asked for again.
  worker->checkedAt = monotonic() - 120.0;
  Runs runs = runsOf([&] { check(*worker); });
  std::sort(runs.begin(), runs.begin() + 2);
  EXPECT_EQ(runs, (Runs{"doctor", "version", "help", "help", "help", "validate", "plan", "execute"}));
  // The rebuilt cache is stamped anew.
  EXPECT_GT(worker->checkedAt, monotonic() - 60);
}

TEST_F(Query, AReplacedCliRebuildsTheCacheButTheHostIdentityStaysPinned) {
  const std::string copy = scratch.file("d5-cli");
  // Works on a copy, so that the file can be removed and replaced without touching the simulator
  // the other tests run.
  std::filesystem::copy_file(D5_SIM, copy);
  chmod(copy.c_str(), 0700);
  worker = std::make_unique<Worker>(copy, JobFiles(job()), getppid());
  check(*worker);
  const std::string before = worker->identity;
  EXPECT_EQ(before, cliFingerprint(copy));

  std::filesystem::remove(copy);
  std::filesystem::copy_file(D5_SIM, copy);
  chmod(copy.c_str(), 0700);
  // Makes sure that the replacement really has another fingerprint; without that the eight runs
  // below would not be explained by the new file.
  EXPECT_NE(cliFingerprint(copy), before);
  Runs runs = runsOf([&] { check(*worker); });
  // A changed fingerprint drops version, doctor, types and plans together, so the count is that of
  // a cold check.
  EXPECT_EQ(runs.size(), 8u);

  std::filesystem::remove(copy);
  std::filesystem::copy_file(D5_SIM, copy);
  chmod(copy.c_str(), 0700);
  // The third copy forces a new doctor run, which now names another host. reset has kept the
  // pinned id, so prepare refuses the answer although its own cache was empty.
  useScenario(Json{{"host", {{"hostId", "another-host"}}}});
  EXPECT_EQ(failureOf([&] { check(*worker); }), "D5 host identity changed");
  // Three checks so far: the cold one, the rebuilt one and the refused one, which is recorded as
  // well.
  EXPECT_EQ(worker->timings.size(), 3u);

  std::filesystem::remove(copy);
  // With the file gone stat fails in cliFingerprint, before prepare looks at its cache or starts a
  // run.
  EXPECT_EQ(failureOf([&] { check(*worker); }), "CLI disappeared");
}

TEST_F(Query, AFailedPreflightKeepsItsDoctorUntilTheWindowEnds) {
  const std::string copy = scratch.file("d5-cli");
  const auto install = [&] {
    std::filesystem::remove(copy);
    std::filesystem::copy_file(D5_SIM, copy);
    chmod(copy.c_str(), 0700);
  };
  install();
  worker = std::make_unique<Worker>(copy, JobFiles(job()), getppid());
  check(*worker);
  // The stamp of the successful check; the failing ones that follow must not renew it.
  const double stamp = worker->checkedAt;

  // A new CLI file rebuilds the cache within the old stamp's window; its doctor fails readiness.
  install();
  // Turns the doctor's online "ok" to false, so readiness fails although the individual checks are
  // left as they were.
  useScenario(Json{{"runs", {{"doctor", {{"merge", {{"online", {{"ok", false}}}}}}}}}});
  EXPECT_EQ(failureOf([&] { check(*worker); }), "D5 interfaces are not all responsive");
  // No run is made: the first failure had already stored the new fingerprint, the version and the
  // doctor before examineDoctor threw. The stamp is still young, so the cached doctor is judged
  // again and fails again.
  EXPECT_EQ(runsOf([&] { EXPECT_EQ(failureOf([&] { check(*worker); }), "D5 interfaces are not all responsive"); }),
            Runs{});
  // prepare sets the stamp after the doctor has been accepted, so both failures left it untouched.
  EXPECT_EQ(worker->checkedAt, stamp);

  // Once the old stamp is 120 seconds old the doctor is asked again.
  useScenario(Json::object());
  // The scenario is back to normal, but that alone would not help, since the cached doctor would
  // be reused. Ageing the stamp makes prepare drop it and ask again.
  worker->checkedAt = monotonic() - 120.0;
  EXPECT_NO_THROW(check(*worker));
}

TEST_F(Query, TimingsRecordEveryQueryPastValidation) {
  // validate throws before check creates its timing record and before prepare, so neither a record
  // nor a run may exist afterwards.
  EXPECT_EQ(failureOf([&] { check(*worker, Json::array()); }), "Expected 1-12 read operations");
  EXPECT_TRUE(worker->timings.empty());
  EXPECT_TRUE(log().empty());
  useScenario(Json{{"runs", {{"version", {{"answer", {{"ok", false}}}}}}}});
  EXPECT_EQ(failureOf([&] { check(*worker); }), "CLI check rejected");
  ASSERT_EQ(worker->timings.size(), 1u);
  EXPECT_GE(worker->timings[0]["seconds"].get<double>(), 0);
  // success threw on the version before either answer was stored, so the doctor is dropped along
  // with it and the next check would ask for both.
  EXPECT_FALSE(worker->version.has_value());
  EXPECT_FALSE(worker->doctor.has_value());
}

TEST_F(Query, AHostIdThatChangesLaterIsRefusedUntilTheWorkerEnds) {
  // The first doctor run answers as usual, so the first check can pin the host id; the changed id
  // applies from the second run on.
  useScenario(Json{{"runs", {{"doctor#2+", {{"host", {{"hostId", "another-host"}}}}}}}});
  check(*worker);
  // Without ageing the stamp the cached doctor would be reused and the changed id would not be
  // seen.
  worker->checkedAt = monotonic() - 120.0;
  EXPECT_EQ(failureOf([&] { check(*worker); }), "D5 host identity changed");
  // The refusal does not replace the pinned id, so the worker keeps comparing with the first host.
  EXPECT_EQ(worker->hostId, "d5-host-5e1c0a");
}

// One verification, reached through what d5-sim answers.
struct Fault {
  // Becomes part of the test's name, so it needs to be unique within its group and made of
  // letters, digits and underscores, as GoogleTest demands.
  const char* name;
  Json scenario;
  // Compared in full, so a case also proves which verification stopped the query, as far as the
  // messages differ.
  const char* message;
};

// Wraps a behaviour for one kind of run: runs("plan", x) gives {"runs":{"plan":x}}.
Json runs(const char* kind, Json behaviour) { return Json{{"runs", {{kind, std::move(behaviour)}}}}; }
// Patches the simulator's answer instead of giving a whole new one. Members the patch does not
// name stay valid, so the query gets as far as the verification under test.
Json merged(const char* kind, Json patch) { return runs(kind, Json{{"merge", std::move(patch)}}); }
Json checks(Json list) { return Json{{"host", {{"checks", std::move(list)}}}}; }
// ok is Json and not bool so that a case can pass the number 1, which must not count as true.
Json check1(const char* target, Json ok, const char* status) {
  return Json{{"target", target}, {"ok", std::move(ok)}, {"status", status}};
}
// The list takes the place of the whole segments array, so a case meant to get past the count
// check has to name three segments.
Json planSegments(Json segments) { return merged("plan", Json{{"plan", {{"segments", std::move(segments)}}}}); }
Json executionSegments(Json segments) {
  return merged("execute", Json{{"execution", {{"segments", std::move(segments)}}}});
}
Json segment(const char* id, const char* type, Json extra = Json::object()) {
  Json s{{"id", id}, {"type", type}, {"risk", "readOnly"}};
  // update overwrites members that exist already, so an extra {"risk":"write"} replaces the
  // default "readOnly", while dependsOn is added.
  s.update(extra);
  return s;
}
// The record list can stay empty because examineExecution looks at a segment's id and status;
// records are judged later, in operation.
Json executed(const char* id, const char* status = "completed") {
  return Json{{"id", id}, {"status", status}, {"result", {{"operations", Json::array()}}}};
}

const char* const kCamera = "lite.camera.read.state";
const char* const kViewport = "lite.viewport.read.metrics";
const char* const kModel = "su.model.info.read";

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Fault.
// It prints the case's name in place of the struct's raw bytes.
void PrintTo(const Fault& fault, std::ostream* out) { *out << fault.name; }

// Ends the test names with the fault's own name, where GoogleTest would otherwise use the case's
// index.
std::string faultName(const ::testing::TestParamInfo<Fault>& fault) { return fault.param.name; }

class QueryFault : public Query, public ::testing::WithParamInterface<Fault> {};

TEST_P(QueryFault, EndsWithItsMessage) {
  useScenario(GetParam().scenario);
  EXPECT_EQ(failureOf([&] { check(*worker); }), GetParam().message);
  // The default operations pass validation in each case, so the failed query must still leave
  // exactly one record.
  EXPECT_EQ(worker->timings.size(), 1u);
}

const Json kAllResponsive = Json::array({check1("su", true, "responsive"), check1("su-lite", true, "responsive"),
                                         check1("lite", true, "responsive")});

// Faults in the version, doctor and help answers, which prepare meets first. OkAsNumber shows that
// 1 is not taken for true. ChecksNotAnArray and OnlineMissing end with an accessor's message,
// because the member is fetched before readiness is judged. AnotherHostPid fails in the comparison
// with the worker's pid, HostPidAsText already in number(). DigestNotText is caught by prepare's
// bare call of string(), ahead of any help run.
INSTANTIATE_TEST_SUITE_P(
    Preflight, QueryFault,
    ::testing::Values(
        Fault{"LiteMissing", checks(Json::array({check1("su", true, "responsive"), check1("su-lite", true, "responsive")})),
              "D5 interfaces are not all responsive"},
        Fault{"OkAsNumber", merged("doctor", {{"online", {{"checks", Json::array({check1("su", true, "responsive"),
                                                                                  check1("su-lite", 1, "responsive"),
                                                                                  check1("lite", true, "responsive")})}}}}),
              "D5 interfaces are not all responsive"},
        Fault{"NotResponsive", checks(Json::array({check1("su", true, "responsive"), check1("su-lite", true, "responsive"),
                                                   check1("lite", true, "starting")})),
              "D5 interfaces are not all responsive"},
        Fault{"DoctorNotOk", merged("doctor", {{"ok", false}}), "D5 interfaces are not all responsive"},
        Fault{"ChecksNotAnArray", merged("doctor", {{"online", {{"checks", "all"}}}}), "Invalid array"},
        Fault{"OnlineMissing", merged("doctor", {{"online", nullptr}}), "Invalid object"},
        Fault{"AnotherHostPid", Json{{"host", {{"hostPid", 1}}}}, "D5 returned a different SketchUp host"},
        Fault{"HostPidAsText", Json{{"host", {{"hostPid", "1"}}}}, "Invalid finite number"},
        Fault{"EmptyHostId", Json{{"host", {{"hostId", ""}}}}, "D5 returned a different SketchUp host"},
        Fault{"HostIdNotText", Json{{"host", {{"hostId", 5}}}}, "Invalid string"},
        Fault{"DigestNotText", merged("doctor", {{"contractSet", {{"digest", 5}}}}), "Invalid string"},
        Fault{"VersionNotOk", runs("version", {{"answer", {{"ok", false}, {"version", "9"}}}}), "CLI check rejected"},
        Fault{"HelpNotOk", runs("help#2", {{"answer", {{"ok", false}}}}), "CLI check rejected"},
        Fault{"HelpOfAnotherType", merged("help#3", {{"operation", {{"type", "su.face.read"}}}}),
              "CLI capability/contract changed"},
        Fault{"HelpNotSupported", merged("help", {{"operation", {{"status", "experimental"}}}}),
              "CLI capability/contract changed"},
        Fault{"HelpNotReadOnly", merged("help", {{"operation", {{"risk", "write"}}}}), "CLI capability/contract changed"},
        Fault{"HelpNotRuntime", merged("help", {{"operation", {{"executableHint", "script"}}}}),
              "CLI capability/contract changed"},
        Fault{"HelpOfAnotherContract", merged("help#1", {{"contractSet", {{"digest", "other"}}}}),
              "CLI capability/contract changed"},
        Fault{"HelpWithoutOperation", merged("help", {{"operation", nullptr}}), "Invalid object"}),
    faultName);

// Faults met in planned. SegmentMissing has two segments for three operations and fails the count.
// SegmentDuplicated has three and passes it, but then finds two segments for camera.
// SegmentRetyped keeps the ids and gives camera the viewport's type, so it fails one step later.
// In OtherDependencies the request names no dependencies, which counts as an empty list and
// differs from the segment's "model".
INSTANTIATE_TEST_SUITE_P(
    Plan, QueryFault,
    ::testing::Values(
        Fault{"ValidateRefused", runs("validate", {{"answer", {{"ok", false}}}}), "CLI check rejected"},
        Fault{"PlanRefused", runs("plan", {{"answer", {{"ok", false}}}}), "CLI check rejected"},
        Fault{"PlanNotAnObject", merged("plan", {{"plan", "ready"}}), "Invalid object"},
        Fault{"SegmentMissing", planSegments(Json::array({segment("camera", kCamera), segment("viewport", kViewport)})),
              "Read-only plan mismatch"},
        Fault{"SegmentDuplicated", planSegments(Json::array({segment("camera", kCamera), segment("camera", kCamera),
                                                             segment("model", kModel)})),
              "Plan operation identity mismatch"},
        Fault{"SegmentRetyped", planSegments(Json::array({segment("camera", kViewport), segment("viewport", kViewport),
                                                          segment("model", kModel)})),
              "Plan operation risk mismatch"},
        Fault{"SegmentNotReadOnly",
              planSegments(Json::array({segment("camera", kCamera), segment("viewport", kViewport),
                                        segment("model", kModel, {{"risk", "write"}})})),
              "Plan operation risk mismatch"},
        Fault{"OtherDependencies",
              planSegments(Json::array({segment("camera", kCamera, {{"dependsOn", {"model"}}}),
                                        segment("viewport", kViewport), segment("model", kModel)})),
              "Plan dependencies changed"},
        Fault{"AnotherDigest", merged("plan", {{"plan", {{"contractSetDigest", "other"}}}}), "Read-only plan mismatch"},
        Fault{"NoDigest", merged("plan", {{"plan", {{"contractSetDigest", nullptr}}}}), "Read-only plan mismatch"},
        Fault{"AnotherRisk", merged("plan", {{"plan", {{"risk", {{"overall", "mutating"}}}}}}),
              "Read-only plan mismatch"}),
    faultName);

// Faults met after the plan was accepted, in success or examineExecution. PlanWithoutRisk still
// has matching digests, so it gets as far as fetching the risk object. SegmentIdDuplicated has the
// right count of three, but its sorted ids are camera, camera, model where camera, model, viewport
// are expected. SegmentFailed has the right ids and is stopped by the one status that is not
// "completed". SegmentsNotAnArray fails while the members are fetched, before a comparison is
// made.
INSTANTIATE_TEST_SUITE_P(
    Execution, QueryFault,
    ::testing::Values(
        Fault{"ExecuteRefused", runs("execute", {{"answer", {{"ok", false}}}}), "CLI check rejected"},
        Fault{"AnotherPlan", merged("execute", {{"execution", {{"plan", {{"planDigest", "plan-other"}}}}}}),
              "Runtime plan/contract changed"},
        Fault{"AnotherContract", merged("execute", {{"execution", {{"plan", {{"contractSetDigest", "other"}}}}}}),
              "Runtime plan/contract changed"},
        Fault{"NotReadOnly", merged("execute", {{"execution", {{"plan", {{"risk", {{"overall", "write"}}}}}}}}),
              "Runtime plan/contract changed"},
        Fault{"PlanWithoutRisk", merged("execute", {{"execution", {{"plan", {{"risk", nullptr}}}}}}), "Invalid object"},
        Fault{"ExecutionNotOk", merged("execute", {{"execution", {{"ok", false}}}}), "Incomplete runtime result"},
        Fault{"SegmentMissing", executionSegments(Json::array({executed("camera"), executed("viewport")})),
              "Incomplete runtime result"},
        Fault{"SegmentIdDuplicated",
              executionSegments(Json::array({executed("camera"), executed("camera"), executed("model")})),
              "Runtime operation identity mismatch"},
        Fault{"SegmentFailed",
              executionSegments(Json::array({executed("camera"), executed("viewport", "failed"), executed("model")})),
              "Runtime query incomplete"},
        Fault{"SegmentsNotAnArray", merged("execute", {{"execution", {{"segments", {{"camera", 1}}}}}}),
              "Invalid array"}),
    faultName);

// Records are judged when a single result is taken out of an accepted query.
TEST_F(Query, FailedAndUnconfirmedRecordsAreRefusedPerOperation) {
  Json result = check(*worker);
  EXPECT_NO_THROW(operation(result, "camera"));
  EXPECT_NO_THROW(operation(result, "model"));
  // An id that no segment carries leaves the count at 0, which gives the same message as a
  // duplicate would.
  EXPECT_EQ(failureOf([&] { operation(result, "nothing"); }), "Segment identity mismatch");

  // A reference into result, so the edits below change what operation reads without running
  // another query.
  Json& segments = result["execution"]["execution"]["segments"];
  // Index 2 is the model, the third of the default operations; its type starts with "su.", so it
  // falls under the stricter rule.
  Json& model = segments[2]["result"]["operations"][0];
  model.erase("success");
  EXPECT_EQ(failureOf([&] { operation(result, "model"); }), "Operation failed");
  // A number is not a boolean, so 1 leaves the flag empty and is refused just like the missing
  // member.
  model["success"] = 1;
  EXPECT_EQ(failureOf([&] { operation(result, "model"); }), "Operation failed");
  Json& camera = segments[0]["result"]["operations"][0];
  // The camera's type starts with "lite.", so a record without "success" is accepted.
  camera.erase("success");
  EXPECT_NO_THROW(operation(result, "camera"));
  // An explicit false is refused whatever the type is.
  camera["success"] = false;
  EXPECT_EQ(failureOf([&] { operation(result, "camera"); }), "Operation failed");
}

}  // namespace
}  // namespace tavisk
