// The answer checks and the operation list rules, on values built in the test: each case is one
// fault, and the message is the first check that the fault trips.
#include "check.h"
#include "failure.h"
#include "operation_result.h"
#include "plans.h"
#include "preflight.h"
#include "operations.h"
#include "process_state.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <functional>

namespace tavisk {
namespace {

using testing::failureOf;

// Builds an operation with just the required fields; the default type is on the read-only
// allowlist, and the id doubles as the target's kind just to fill it.
Json op(const std::string& id, const std::string& type = "lite.camera.read.state") {
  return Json{{"id", id}, {"type", type}, {"target", {{"kind", id}}}};
}

TEST(PipelineSuccess, OnlyABooleanTrueOkPasses) {
  EXPECT_NO_THROW(success(Json{{"ok", true}}));
  // Near misses for true: a number, a string, null, a missing member, and an array that merely
  // contains true. Truthiness is not enough.
  for (const Json& answer : {Json{{"ok", false}}, Json{{"ok", 1}}, Json{{"ok", "true"}}, Json::object(),
                             Json::array({true}), Json{{"ok", nullptr}}}) {
    EXPECT_EQ(failureOf([&] { success(answer); }), "CLI check rejected") << answer;
  }
}

TEST(PipelineValidate, AcceptsTheDefaultsAndReturnsTheListUnchanged) {
  EXPECT_EQ(Json(validate(defaultOperations())), defaultOperations());
  Json withAll = Json::array({op("a"), op("b_2", "su.face.read")});
  withAll[0]["params"] = {{"deep", {{"x", 1}}}};
  // One name points to a later operation and the other to none at all: validation asks that
  // dependencies are strings, not that they exist or come earlier.
  withAll[0]["dependsOn"] = {"b_2", "nowhere"};
  EXPECT_EQ(Json(validate(withAll)), withAll);
}

TEST(PipelineValidate, RefusesEachFaultWithItsMessage) {
  // One letter plus 63 more makes 64 characters, the longest id accepted; the table below refuses
  // one of 65. Capitals are fine after the first character.
  const std::string id64 = "a" + std::string(63, 'Z');
  EXPECT_NO_THROW(validate(Json::array({op(id64)})));
  Json thirteen = Json::array();
  // Thirteen valid operations, one over the maximum, so the count is the sole fault.
  for (int i = 0; i < 13; ++i) thirteen.push_back(op("op" + std::to_string(i)));
  Json oversized = Json::array({op("a")});
  oversized[0]["target"]["pad"] = std::string(65536, 'x');
  Json slashes = Json::array({op("a")});
  // Each "/" is written as "\/", so this list encodes above the limit although its text is shorter.
  slashes[0]["target"]["pad"] = std::string(33000, '/');
  Json exact = Json::array({op("a")});
  exact[0]["target"]["pad"] = "";
  // Measures the list while the pad is empty and fills up the rest, which lands on exactly 65536
  // encoded bytes. The limit itself is still allowed.
  exact[0]["target"]["pad"] = std::string(65536 - encodeJson(exact).size(), 'x');
  EXPECT_NO_THROW(validate(exact));
  Json exactPlusOne = exact;
  // One more character gives 65537 bytes, the smallest size refused.
  exactPlusOne[0]["target"]["pad"] = exact[0]["target"]["pad"].get<std::string>() + "x";

  // Sets one field on a valid operation, so the fault is that field alone.
  const auto with = [](const char* key, Json value) {
    Json list = Json::array({op("a")});
    list[0][key] = std::move(value);
    return list;
  };
  const auto without = [](const char* key) {
    Json list = Json::array({op("a")});
    list[0].erase(key);
    return list;
  };
  // The expected messages also fix the order of the checks. Thirteen objects followed by null give
  // "Invalid object" rather than the count message, so elements are looked at before the list's
  // length. A "camera" used twice is refused even when the types differ, and a type in capitals
  // does not match the allowlist.
  const struct {
    Json value;
    const char* message;
  } cases[] = {
      {Json::object(), "Invalid array"},
      {Json("camera"), "Invalid array"},
      {Json::array(), "Expected 1-12 read operations"},
      {thirteen, "Expected 1-12 read operations"},
      {Json::array({op("a"), 5}), "Invalid object"},
      {Json::array({op("a"), op("b"), op("c"), op("d"), op("e"), op("f"), op("g"), op("h"), op("i"), op("j"),
                    op("k"), op("l"), op("m"), nullptr}),
       "Invalid object"},
      {oversized, "Operations oversized"},
      {slashes, "Operations oversized"},
      {exactPlusOne, "Operations oversized"},
      {with("extra", 1), "Unknown operation field"},
      {with("ID", "a"), "Unknown operation field"},
      {without("id"), "Invalid string"},
      {with("id", 7), "Invalid string"},
      {with("type", true), "Invalid string"},
      {Json::array({op("a" + std::string(64, 'b'))}), "Invalid/duplicate operation id"},
      {Json::array({op("Camera")}), "Invalid/duplicate operation id"},
      {Json::array({op("1camera")}), "Invalid/duplicate operation id"},
      {Json::array({op("cam-era")}), "Invalid/duplicate operation id"},
      {Json::array({op("")}), "Invalid/duplicate operation id"},
      {Json::array({op("caméra")}), "Invalid/duplicate operation id"},
      {Json::array({op("camera"), op("camera", "su.face.read")}), "Invalid/duplicate operation id"},
      {Json::array({op("a", "su.model.write")}), "Operation not read-only allowlisted"},
      {Json::array({op("a", "LITE.CAMERA.READ.STATE")}), "Operation not read-only allowlisted"},
      {without("target"), "Invalid object"},
      {with("target", Json::array()), "Invalid object"},
      {with("params", nullptr), "Invalid object"},
      {with("dependsOn", "b"), "Invalid array"},
      {with("dependsOn", Json::array({"b", 3})), "Invalid string"},
      // The first faulty operation decides, and within it the first test in order.
      {Json::array({op("a", "su.model.write"), op("A")}), "Operation not read-only allowlisted"},
      {Json::array({op("A", "su.model.write")}), "Invalid/duplicate operation id"},
  };
  for (const auto& c : cases) {
    // Cuts the printed value to 200 bytes, because some of the lists are over 65536.
    EXPECT_EQ(failureOf([&] { validate(c.value); }), c.message) << c.value.dump().substr(0, 200);
  }
}

// A healthy doctor answer for host 501, to be spoilt one member at a time.
Json doctor() {
  Json checks = Json::array();
  // The table below spoils these entries by index: 0 is su, 1 is su-lite and 2 is lite.
  for (const char* target : {"su", "su-lite", "lite"}) {
    checks.push_back({{"target", target}, {"ok", true}, {"status", "responsive"}});
  }
  return Json{{"ok", true},
              {"online", {{"ok", true}, {"checks", checks}, {"host", {{"hostPid", 501}, {"hostId", "H1"}}}}},
              {"contractSet", {{"digest", "C1"}}}};
}

TEST(PipelineDoctor, AReadyHostBoundToTheLauncherPasses) {
  const HostReport report = examineDoctor(doctor(), 501);
  EXPECT_EQ(report.hostId, "H1");
  Json asDouble = doctor();
  // The pid is compared as a number, so 501.0 equals 501, while 501.5 in the table below does not.
  asDouble["online"]["host"]["hostPid"] = 501.0;
  EXPECT_NO_THROW(examineDoctor(asDouble, 501));
  Json extraChecks = doctor();
  // A second entry for lite that is down does no harm, as the responsive one is still there.
  extraChecks["online"]["checks"].push_back({{"target", "lite"}, {"ok", false}, {"status", "down"}});
  EXPECT_NO_THROW(examineDoctor(extraChecks, 501));
}

TEST(PipelineDoctor, RefusesEachFaultWithItsMessage) {
  // Copies the healthy answer and changes the place a JSON pointer names. A discarded value asks
  // for removal, anything else is written there.
  const auto spoilt = [](const Json::json_pointer& at, const Json& value) {
    Json answer = doctor();
    if (value.is_discarded()) {
      // Removal goes through the parent, since an element cannot delete itself: by index in an
      // array, by key in an object. For "/online/checks/2" the parent is the checks array and "2"
      // becomes index 2.
      Json& parent = answer[at.parent_pointer()];
      if (parent.is_array()) {
        parent.erase(std::stoul(at.back()));
      } else {
        parent.erase(at.back());
      }
    } else {
      answer[at] = value;
    }
    return answer;
  };
  // A discarded value is no JSON value, so it can mark removal and leave null free as an ordinary
  // case value.
  const Json removed(Json::value_t::discarded);
  // A wrong kind and a wrong value are told apart: hostPid "501" or true is not a number, while
  // 502 and 501.5 are numbers that do not match. An empty hostId counts as a different host, a
  // missing one as an invalid string.
  const struct {
    const char* at;
    Json value;
    const char* message;
  } cases[] = {
      {"/ok", false, "D5 interfaces are not all responsive"},
      {"/ok", removed, "D5 interfaces are not all responsive"},
      {"/online/ok", 1, "D5 interfaces are not all responsive"},
      {"/online/checks/0/ok", 1, "D5 interfaces are not all responsive"},
      {"/online/checks/1/status", "slow", "D5 interfaces are not all responsive"},
      {"/online/checks/2/target", "Lite", "D5 interfaces are not all responsive"},
      {"/online/checks/2", removed, "D5 interfaces are not all responsive"},
      {"/online", removed, "Invalid object"},
      {"/online", Json::array(), "Invalid object"},
      {"/online/checks", Json::object(), "Invalid array"},
      {"/online/checks/0", "su", "Invalid object"},
      {"/online/host", removed, "Invalid object"},
      {"/online/host/hostPid", 502, "D5 returned a different SketchUp host"},
      {"/online/host/hostPid", 501.5, "D5 returned a different SketchUp host"},
      {"/online/host/hostPid", "501", "Invalid finite number"},
      {"/online/host/hostPid", true, "Invalid finite number"},
      {"/online/host/hostId", "", "D5 returned a different SketchUp host"},
      {"/online/host/hostId", 7, "Invalid string"},
      {"/online/host/hostId", removed, "Invalid string"},
  };
  for (const auto& c : cases) {
    const Json answer = spoilt(Json::json_pointer(c.at), c.value);
    EXPECT_EQ(failureOf([&] { examineDoctor(answer, 501); }), c.message) << c.at << " " << c.value;
  }
  // Readiness is judged before the binding.
  Json both = spoilt(Json::json_pointer("/online/ok"), false);
  // The wrong pid alone would give the host message, so the readiness message shows which check
  // comes first.
  both["online"]["host"]["hostPid"] = 1;
  EXPECT_EQ(failureOf([&] { examineDoctor(both, 501); }), "D5 interfaces are not all responsive");
}

// The help answer the check accepts for `type`; each of its values is spoilt in turn below.
Json help(const std::string& type) {
  return Json{{"ok", true},
              {"operation", {{"type", type}, {"status", "supported"}, {"risk", "readOnly"}, {"executableHint", "runtime"}}},
              {"contractSet", {{"digest", "C1"}}}};
}

TEST(PipelineHelp, RefusesAnotherTypeStatusRiskHintOrDigest) {
  const std::string type = "su.face.read";
  EXPECT_NO_THROW(examineHelp(help(type), type, "C1"));
  // A contractSet that is no object fails by kind, whereas a null digest is simply a digest that
  // differs from "C1".
  const struct {
    const char* at;
    Json value;
    const char* message;
  } cases[] = {
      {"/ok", 1, "CLI check rejected"},
      {"/operation", "x", "Invalid object"},
      {"/operation/type", "su.entity.find", "CLI capability/contract changed"},
      {"/operation/status", "deprecated", "CLI capability/contract changed"},
      {"/operation/risk", "write", "CLI capability/contract changed"},
      {"/operation/executableHint", "script", "CLI capability/contract changed"},
      {"/contractSet", Json::array(), "Invalid object"},
      {"/contractSet/digest", "C2", "CLI capability/contract changed"},
      {"/contractSet/digest", nullptr, "CLI capability/contract changed"},
  };
  for (const auto& c : cases) {
    Json answer = help(type);
    answer[Json::json_pointer(c.at)] = c.value;
    EXPECT_EQ(failureOf([&] { examineHelp(answer, type, "C1"); }), c.message) << c.at;
  }
}

// The plan the CLI would make for `operations`.
Json planFor(const Json& operations) {
  Json segments = Json::array();
  for (const Json& o : operations) {
    Json segment{{"id", o["id"]}, {"type", o["type"]}, {"risk", "readOnly"}};
    // Copies dependencies when present, so the plan stays silent where the operation is silent.
    if (o.contains("dependsOn")) segment["dependsOn"] = o["dependsOn"];
    segments.push_back(segment);
  }
  return Json{{"ok", true},
              {"plan",
               {{"segments", segments}, {"risk", {{"overall", "readOnly"}}}, {"contractSetDigest", "C1"},
                {"planDigest", "P1"}}}};
}

TEST(PipelinePlan, MatchesSegmentsToOperationsById) {
  Json operations = Json::array({op("a"), op("b", "su.face.read"), op("c", "su.entity.find")});
  operations[0]["dependsOn"] = {"b", "c"};
  const Json digest("C1");
  Json plan = planFor(operations);
  // Puts the segment for "a" last, at index 2, so matching by position would compare it with "c".
  std::swap(plan["plan"]["segments"][0], plan["plan"]["segments"][2]);
  // The operation lists b, c and the plan c, b: dependencies are compared without regard to order.
  plan["plan"]["segments"][2]["dependsOn"] = {"c", "b"};
  EXPECT_NO_THROW(examinePlan(plan, operations, &digest));

  // Absent and empty dependencies are the same thing on either side.
  Json empty = operations;
  // Here the operation has an empty list and the segment no list at all.
  empty[0]["dependsOn"] = Json::array();
  Json bare = planFor(operations);
  bare["plan"]["segments"][0].erase("dependsOn");
  EXPECT_NO_THROW(examinePlan(bare, empty, &digest));
  // A doctor without a digest is matched by a plan without one.
  Json noDigest = planFor(operations);
  noDigest["plan"].erase("contractSetDigest");
  // A null pointer says the doctor gave no digest; with one expected, the same plan is refused on
  // the next line.
  EXPECT_NO_THROW(examinePlan(noDigest, operations, nullptr));
  EXPECT_EQ(failureOf([&] { examinePlan(noDigest, operations, &digest); }), "Read-only plan mismatch");
}

TEST(PipelinePlan, RefusesEachFaultWithItsMessage) {
  Json operations = Json::array({op("a"), op("b", "su.face.read")});
  operations[1]["dependsOn"] = {"a"};
  const Json digest("C1");
  // Applies one edit to a fresh matching plan; the whole answer is passed, so edits go through its
  // "plan" member.
  const auto edited = [&](const std::function<void(Json&)>& edit) {
    Json answer = planFor(operations);
    edit(answer);
    return answer;
  };
  // One segment too few is a plan mismatch, since the counts differ. With the count right, an id
  // used twice or unknown is an identity mismatch, a wrong type or risk is a risk mismatch, and a
  // dependency added, removed or newly introduced is a dependency change. A dependsOn of the wrong
  // kind fails with the message for its kind.
  const struct {
    Json answer;
    const char* message;
  } cases[] = {
      {edited([](Json& a) { a.erase("plan"); }), "Invalid object"},
      {edited([](Json& a) { a["plan"]["segments"] = Json::object(); }), "Invalid array"},
      {edited([](Json& a) { a["plan"]["segments"][1] = "b"; }), "Invalid object"},
      {edited([](Json& a) { a["plan"]["risk"] = "readOnly"; }), "Invalid object"},
      {edited([](Json& a) { a["plan"]["risk"]["overall"] = "write"; }), "Read-only plan mismatch"},
      {edited([](Json& a) { a["plan"]["contractSetDigest"] = "C2"; }), "Read-only plan mismatch"},
      {edited([](Json& a) { a["plan"].erase("contractSetDigest"); }), "Read-only plan mismatch"},
      {edited([](Json& a) { a["plan"]["segments"].erase(1); }), "Read-only plan mismatch"},
      {edited([](Json& a) { a["plan"]["segments"][1]["id"] = "a"; }), "Plan operation identity mismatch"},
      {edited([](Json& a) { a["plan"]["segments"][0]["id"] = "z"; }), "Plan operation identity mismatch"},
      {edited([](Json& a) { a["plan"]["segments"][0]["type"] = "su.face.read"; }), "Plan operation risk mismatch"},
      {edited([](Json& a) { a["plan"]["segments"][0].erase("type"); }), "Plan operation risk mismatch"},
      {edited([](Json& a) { a["plan"]["segments"][1]["risk"] = "mutating"; }), "Plan operation risk mismatch"},
      {edited([](Json& a) { a["plan"]["segments"][1]["dependsOn"] = {"a", "b"}; }), "Plan dependencies changed"},
      {edited([](Json& a) { a["plan"]["segments"][1].erase("dependsOn"); }), "Plan dependencies changed"},
      {edited([](Json& a) { a["plan"]["segments"][0]["dependsOn"] = {"b"}; }), "Plan dependencies changed"},
      {edited([](Json& a) { a["plan"]["segments"][1]["dependsOn"] = "a"; }), "Invalid array"},
      {edited([](Json& a) { a["plan"]["segments"][1]["dependsOn"] = {1}; }), "Invalid string"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failureOf([&] { examinePlan(c.answer, operations, &digest); }), c.message) << c.answer;
  }
}

// The execution the CLI would report for a plan of `operations`.
Json executionFor(const Json& operations) {
  Json segments = Json::array();
  // Each segment wraps a result with a single operation record, whose opId repeats the segment's
  // id.
  for (const Json& o : operations) {
    segments.push_back({{"id", o["id"]},
                        {"status", "completed"},
                        {"result", {{"operations", {{{"opId", o["id"]}, {"type", o["type"]}, {"success", true}}}}}}});
  }
  return Json{{"ok", true},
              {"execution",
               {{"ok", true},
                {"plan", {{"planDigest", "P1"}, {"contractSetDigest", "C1"}, {"risk", {{"overall", "readOnly"}}}}},
                {"segments", segments}}}};
}

TEST(PipelineExecution, RefusesEachFaultWithItsMessage) {
  const Json operations = Json::array({op("a"), op("b", "su.face.read"), op("c", "su.model.info.read")});
  // The execution is checked against the inner plan object, not the whole plan answer, since that
  // is where the digests are.
  const Json plan = planFor(operations)["plan"];
  Json reordered = executionFor(operations);
  // Segments come back in the order c, b, a and are still accepted, so they too are matched by id.
  std::swap(reordered["execution"]["segments"][0], reordered["execution"]["segments"][2]);
  EXPECT_NO_THROW(examineExecution(reordered, plan, operations));

  const auto edited = [&](const std::function<void(Json&)>& edit) {
    Json answer = executionFor(operations);
    // Unlike the plan test, the edit gets the inner execution object, so the paths in the table
    // start below it.
    edit(answer["execution"]);
    return answer;
  };
  // Dropping the third segment leaves two for three operations and counts as incomplete; renaming
  // it to "a" keeps the count at three but leaves "c" without a segment, which is an identity
  // mismatch.
  const struct {
    Json answer;
    const char* message;
  } cases[] = {
      {Json{{"ok", true}}, "Invalid object"},
      {edited([](Json& e) { e["segments"] = nullptr; }), "Invalid array"},
      {edited([](Json& e) { e["segments"][0] = 1; }), "Invalid object"},
      {edited([](Json& e) { e.erase("plan"); }), "Invalid object"},
      {edited([](Json& e) { e["plan"]["planDigest"] = "P2"; }), "Runtime plan/contract changed"},
      {edited([](Json& e) { e["plan"].erase("planDigest"); }), "Runtime plan/contract changed"},
      {edited([](Json& e) { e["plan"]["contractSetDigest"] = "C2"; }), "Runtime plan/contract changed"},
      {edited([](Json& e) { e["plan"].erase("risk"); }), "Invalid object"},
      {edited([](Json& e) { e["plan"]["risk"]["overall"] = "write"; }), "Runtime plan/contract changed"},
      {edited([](Json& e) { e["ok"] = false; }), "Incomplete runtime result"},
      {edited([](Json& e) { e.erase("ok"); }), "Incomplete runtime result"},
      {edited([](Json& e) { e["segments"].erase(2); }), "Incomplete runtime result"},
      {edited([](Json& e) { e["segments"][2]["id"] = "a"; }), "Runtime operation identity mismatch"},
      {edited([](Json& e) { e["segments"][2]["id"] = 3; }), "Invalid string"},
      {edited([](Json& e) { e["segments"][1]["status"] = "failed"; }), "Runtime query incomplete"},
      {edited([](Json& e) { e["segments"][1].erase("status"); }), "Runtime query incomplete"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failureOf([&] { examineExecution(c.answer, plan, operations); }), c.message) << c.answer;
  }
}

// A check result holding the execution of `operations`.
Json checkResult(const Json& operations) { return Json{{"ok", true}, {"execution", executionFor(operations)}}; }

TEST(PipelineOperation, ReturnsTheRecordAndItsSegmentResult) {
  const Json operations = Json::array({op("camera"), op("model", "su.model.info.read")});
  const Json result = checkResult(operations);
  // The result holds an outer execution answer around the inner one, hence the doubled "execution"
  // key in the paths below.
  const auto [record, segmentResult] = operation(result, "model");
  EXPECT_EQ(record, result["execution"]["execution"]["segments"][1]["result"]["operations"][0]);
  EXPECT_EQ(segmentResult, result["execution"]["execution"]["segments"][1]["result"]);

  Json byId = result;
  Json& cameraRecord = byId["execution"]["execution"]["segments"][0]["result"]["operations"][0];
  // Without opId the record is recognised by id. The type and success are gone too, so neither is
  // required for the camera.
  cameraRecord.erase("opId");
  cameraRecord.erase("success");
  cameraRecord.erase("type");
  cameraRecord["id"] = "camera";
  EXPECT_NO_THROW(operation(byId, "camera"));
}

TEST(PipelineOperation, RefusesEachFaultWithItsMessage) {
  const Json operations = Json::array({op("camera"), op("model", "su.model.info.read")});
  const auto edited = [&](const std::function<void(Json&)>& edit) {
    Json result = checkResult(operations);
    edit(result);
    return result;
  };
  // Returns a reference into the result, so the edits below change the answer itself; segment 0 is
  // the camera and 1 the model.
  const auto record = [](Json& r, int segment) -> Json& {
    return r["execution"]["execution"]["segments"][segment]["result"]["operations"][0];
  };
  // The wanted id must belong to exactly one segment: "viewport" has none, renaming the model
  // segment gives "camera" two, and both are refused with the same message.
  const struct {
    Json result;
    const char* id;
    const char* message;
  } cases[] = {
      {edited([](Json& r) { r["ok"] = 1; }), "camera", "Query incomplete"},
      {edited([](Json& r) { r.erase("ok"); }), "camera", "Query incomplete"},
      {edited([](Json& r) { r["execution"] = Json::array(); }), "camera", "Invalid object"},
      {edited([](Json& r) { r["execution"].erase("execution"); }), "camera", "Invalid object"},
      {edited([](Json& r) { r["execution"]["execution"]["segments"] = "x"; }), "camera", "Invalid array"},
      {checkResult(operations), "viewport", "Segment identity mismatch"},
      {edited([](Json& r) { r["execution"]["execution"]["segments"][1]["id"] = "camera"; }), "camera",
       "Segment identity mismatch"},
      {edited([](Json& r) { r["execution"]["execution"]["segments"][0]["status"] = "running"; }), "camera",
       "Segment identity mismatch"},
      {edited([](Json& r) { r["execution"]["execution"]["segments"][0].erase("result"); }), "camera",
       "Invalid object"},
      {edited([](Json& r) { r["execution"]["execution"]["segments"][0]["result"]["operations"] = Json::array(); }),
       "camera", "Operation identity mismatch"},
      {edited([&](Json& r) {
         // A second record is refused even though it is an exact copy of the first.
         r["execution"]["execution"]["segments"][0]["result"]["operations"].push_back(record(r, 0));
       }),
       "camera", "Operation identity mismatch"},
      {edited([&](Json& r) {
         // A matching id does not help when opId names another operation: opId goes first.
         record(r, 0)["opId"] = "other";
         record(r, 0)["id"] = "camera";
       }),
       "camera", "Operation identity mismatch"},
      {edited([&](Json& r) { record(r, 0)["success"] = false; }), "camera", "Operation failed"},
      {edited([&](Json& r) { record(r, 1).erase("success"); }), "model", "Operation failed"},
      {edited([&](Json& r) { record(r, 1)["success"] = 1; }), "model", "Operation failed"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failureOf([&] { operation(c.result, c.id); }), c.message) << c.result;
  }
  // For the camera a missing or textual success passes and an explicit false fails, whereas the
  // model needs a boolean true.
  EXPECT_NO_THROW(operation(edited([&](Json& r) { record(r, 0).erase("success"); }), "camera"));
  EXPECT_NO_THROW(operation(edited([&](Json& r) { record(r, 0)["success"] = "yes"; }), "camera"));
}

}  // namespace
}  // namespace tavisk
