/*
 * Runs snapshot() against a simulated renderer and checks both what it returns and what it records
 * in viewportReads. Scenarios change the renderer's data, or delay, edit or replace the answer of
 * an execute run. The failing cases also check that no read was recorded, which holds because
 * snapshot() calls observeViewport last, after its own checks have passed.
 */
#include "snapshot.h"

#include "failure.h"
#include "sim_worker_fixture.h"

#include <gtest/gtest.h>

namespace tavisk {
namespace {

using testing::failureOf;

using Snapshot = SimWorker;

TEST_F(Snapshot, KeepsTheReadBacksTheModelIdentityAndTheInfo) {
  const Json taken = snapshot(*worker);
  EXPECT_EQ(taken.size(), 4u);
  EXPECT_EQ(taken["camera"]["fovDegrees"], 35.0);
  EXPECT_EQ(taken["camera"]["aspectMode"], "fill");
  EXPECT_EQ(taken["metrics"]["presentRect"], Json({{"x", 0}, {"y", 0}, {"width", 1600}, {"height", 900}}));
  EXPECT_EQ(taken["model"], Json({4242, "8a3f6c1e-2b7d-4e90-a1c5-93d2f0b6e4a7", "/Users/designer/Projects/atrium.skp"}));
  EXPECT_EQ(taken["info"]["title"], "atrium");
  ASSERT_EQ(worker->viewportReads.size(), 1u);
  EXPECT_GE(worker->viewportReads[0]["seconds"].get<double>(), 0.0);
}

TEST_F(Snapshot, ItsRecordedDurationCoversTheWholeCLIExchange) {
  // Gets the preflight and plan out of the way, so that the delayed execute run alone has to
  // account for the 0.3 seconds. It adds no viewport read, hence the single entry expected below.
  warmUp();
  useScenario(Json::parse(R"({"runs": {"execute": {"delayMs": 300}}})"));
  snapshot(*worker);
  ASSERT_EQ(worker->viewportReads.size(), 1u);
  EXPECT_GE(worker->viewportReads[0]["seconds"].get<double>(), 0.3);
}

TEST_F(Snapshot, AbsentValuesBecomeNullAndStillCompareEqual) {
  useScenario(Json::parse(R"({"renderer": {"camera": null, "metrics": null, "info": null, "model": {"path": null}}})"));
  const Json first = snapshot(*worker);
  EXPECT_TRUE(first["camera"].is_null());
  EXPECT_TRUE(first["metrics"].is_null());
  EXPECT_TRUE(first["info"].is_null());
  // A missing path keeps its place as null, so the array still has three elements. stableContext
  // compares these arrays, so two looks at a model without a path must come out equal.
  EXPECT_EQ(first["model"], Json({4242, "8a3f6c1e-2b7d-4e90-a1c5-93d2f0b6e4a7", nullptr}));
  const Json second = snapshot(*worker);
  EXPECT_TRUE(equal(first["model"], second["model"]));
}

// The two identity fields fail differently: objectId must be a number, while guid must be a string
// and also not empty, so 5 gives "Invalid string" but "" gives "Missing model identity".
TEST_F(Snapshot, AMalformedModelIdentityFailsAndRecordsNoRead) {
  const struct {
    const char* model;
    const char* expected;
  } cases[] = {
      {R"({"guid": ""})", "Missing model identity"},
      {R"({"guid": 5})", "Invalid string"},
      {R"({"guid": null})", "Invalid string"},
      {R"({"objectId": true})", "Invalid finite number"},
      {R"({"objectId": "4242"})", "Invalid finite number"},
      {R"({"objectId": null})", "Invalid finite number"},
      {"null", "Invalid object"},
  };
  for (const auto& c : cases) {
    useScenario(Json{{"renderer", {{"model", Json::parse(c.model)}}}});
    EXPECT_EQ(failureOf([&] { snapshot(*worker); }), c.expected) << c.model;
  }
  EXPECT_TRUE(worker->viewportReads.empty());
}

// The execute answer of a healthy look, edited by a JSON patch, serves every later execute run.
TEST_F(Snapshot, ModelIdentityIsCheckedBeforeTheReadBacks) {
  warmUp();
  // Must be read before any scenario is set, while the worker's latest call is still the healthy
  // one.
  const Json healthy = latestAnswer();
  // The answer holds camera, viewport and model in segments 0, 1 and 2; the patches depend on
  // those positions.
  const std::string camera = "/execution/segments/0/result/operations/0";
  const std::string viewport = "/execution/segments/1/result/operations/0";
  const std::string model = "/execution/segments/2/result";
  const struct {
    Json edits;
    const char* expected;
  } cases[] = {
      {{{{"op", "remove"}, {"path", camera + "/readBack"}}}, "Invalid object"},
      {{{{"op", "replace"}, {"path", viewport + "/readBack"}, {"value", 5}}}, "Invalid object"},
      {{{{"op", "remove"}, {"path", model + "/metadata"}}}, "Invalid object"},
      {{{{"op", "replace"}, {"path", model + "/metadata/modelContext"}, {"value", Json::array()}}}, "Invalid object"},
      {{{{"op", "remove"}, {"path", camera + "/readBack"}},
        {{"op", "replace"}, {"path", model + "/metadata/modelContext/final/guid"}, {"value", ""}}},
       "Missing model identity"},
      {{{{"op", "remove"}, {"path", viewport + "/readBack"}},
        {{"op", "remove"}, {"path", model + "/metadata/modelContext/final/objectId"}}},
       "Invalid finite number"},
  };
  // The last two rows break a read-back and the identity together, and the identity's error must
  // win. With no camera read-back and an empty guid the result is "Missing model identity", not
  // "Invalid object", because snapshot() calls readBackValue only after the identity checks.
  for (const auto& c : cases) {
    useScenario(Json{{"runs", {{"execute", {{"answer", healthy.patch(c.edits)}}}}}});
    EXPECT_EQ(failureOf([&] { snapshot(*worker); }), c.expected) << c.edits.dump();
  }
  EXPECT_TRUE(worker->viewportReads.empty());

  // A read-back without a value is no error here: the snapshot carries null.
  const Json bare = healthy.patch({{{"op", "replace"}, {"path", camera + "/readBack"}, {"value", Json::object()}}});
  useScenario(Json{{"runs", {{"execute", {{"answer", bare}}}}}});
  EXPECT_TRUE(snapshot(*worker)["camera"].is_null());
}

TEST_F(Snapshot, AFailedQueryPropagatesAndRecordsNoRead) {
  warmUp();
  // Only the ok flag changes; snapshot() catches nothing, so the failure's text arrives unaltered.
  useScenario(Json::parse(R"({"runs": {"execute": {"merge": {"execution": {"ok": false}}}}})"));
  EXPECT_EQ(failureOf([&] { snapshot(*worker); }), "Incomplete runtime result");
  EXPECT_TRUE(worker->viewportReads.empty());
}

}  // namespace
}  // namespace tavisk
