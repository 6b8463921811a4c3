// readySnapshot against d5-sim renderers that change from one execute run to the next.
#include "stability.h"

#include "failure.h"
#include "process_state.h"
#include "rectangle_unavailable.h"
#include "sim_worker_fixture.h"
#include "snapshot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace tavisk {
namespace {

// A renderer with a window and a presentation rectangle but no swap chain yet: no picture area.
const Json kUnavailable = Json::parse(R"({"metrics": {"hasSwapchain": false}})");

class ReadySnapshot : public SimWorker {
 protected:
  void SetUp() override {
    SimWorker::SetUp();
    warmUp();
  }
  void TearDown() override {
    // Every way out clears the deadline of the retries.
    EXPECT_FALSE(worker->queryDeadline.has_value());
    stopped.store(0);
    SimWorker::TearDown();
  }

  // The execute run of this call's k-th evaluation, as a d5-sim behaviour key ("execute#n" or,
  // with a trailing "+", that run and every later one).
  std::string evaluation(int k, const char* onward = "+") const {
    std::string key = "execute#";
    key.append(std::to_string(runs("execute") + static_cast<std::size_t>(k)));
    key.append(onward);
    return key;
  }
  // No picture area until evaluation `k`, from which on the renderer is ready with `patch` applied.
  Json readyFrom(int k, const Json& patch = Json::object()) const {
    Json ready{{"metrics", {{"hasSwapchain", true}}}};
    ready.merge_patch(patch);
    return Json{{"runs", {{"execute", {{"renderer", kUnavailable}}}, {evaluation(k), {{"renderer", ready}}}}}};
  }
  // What readySnapshot makes of the renderer: "ready", "unavailable" or a Failure's message.
  std::string outcome(const Json* anchor = nullptr) {
    try {
      readySnapshot(*worker, anchor);
      return "ready";
    } catch (const Failure& failure) {
      return failure.description;
    } catch (const RectangleUnavailable&) {
      return "unavailable";
    }
  }
  // Execute runs made by `action`.
  std::size_t executesOf(const std::function<void()>& action) const {
    const std::size_t before = runs("execute");
    action();
    return runs("execute") - before;
  }
};

TEST_F(ReadySnapshot, AReadyRendererCostsExactlyOneCLIRun) {
  const std::size_t before = testing::invocationLog(scratch.file("log.jsonl")).size();
  const Json taken = readySnapshot(*worker, nullptr);
  EXPECT_EQ(testing::invocationLog(scratch.file("log.jsonl")).size(), before + 1);
  EXPECT_EQ(runs("execute"), 2u);
  EXPECT_EQ(taken["model"][0], 4242);
  EXPECT_EQ(worker->viewportReads.size(), 1u);
}

TEST_F(ReadySnapshot, ARendererReadyOnTheThirdEvaluationGivesTheThirdLook) {
  useScenario(readyFrom(3, Json{{"info", {{"title", "third"}}}}));
  const double start = monotonic();
  Json taken;
  EXPECT_EQ(executesOf([&] { taken = readySnapshot(*worker, nullptr); }), 3u);
  EXPECT_GE(monotonic() - start, 2 * 0.05);
  EXPECT_EQ(taken["info"]["title"], "third");
  EXPECT_EQ(taken["metrics"]["hasSwapchain"], true);
  EXPECT_EQ(worker->viewportReads.size(), 3u);
}

TEST_F(ReadySnapshot, ARendererThatNeverGetsReadyEndsAfterEightEvaluationsOrTheWindow) {
  useScenario(Json{{"renderer", kUnavailable}});
  const double start = monotonic();
  std::string result;
  const std::size_t executes = executesOf([&] { result = outcome(); });
  const double elapsed = monotonic() - start;
  EXPECT_EQ(result, "unavailable");
  // The last look may have been cut short at the window, leaving no read.
  EXPECT_LE(worker->viewportReads.size(), executes);
  EXPECT_GE(worker->viewportReads.size() + 1, executes);
  EXPECT_GE(elapsed, static_cast<double>(executes - 1) * 0.05);
  // Eight looks fit the window easily unless every run is slow (a loaded machine, a sanitizer
  // build); then the window must have been used up before giving in.
  EXPECT_LE(executes, 8u);
  if (executes < 8) {
    EXPECT_GE(elapsed, 1.45) << executes << " looks";
  }
}

TEST_F(ReadySnapshot, ASlowRendererThatNeverGetsReadyEndsWithTheWindow) {
  useScenario(Json{{"renderer", kUnavailable}, {"runs", {{"execute", {{"delayMs", 400}}}}}});
  const double start = monotonic();
  std::string result;
  // The first look takes 0.4 s; the window of 1.5 s then leaves room for three or four more.
  EXPECT_LT(executesOf([&] { result = outcome(); }), 8u);
  EXPECT_EQ(result, "unavailable");
  EXPECT_GE(monotonic() - start, 0.4 + 1.45);
}

TEST_F(ReadySnapshot, AFreshLookThatHangsIsCutShortAtTheWindow) {
  // Without the window as the run's time limit the hung run would last the CLI's 12 seconds.
  useScenario(Json{{"renderer", kUnavailable}, {"runs", {{evaluation(2), {{"hang", true}}}}}});
  const double start = monotonic();
  EXPECT_EQ(outcome(), "unavailable");
  EXPECT_LT(monotonic() - start, 6.0);
  EXPECT_EQ(worker->viewportReads.size(), 1u);
}

TEST_F(ReadySnapshot, AFreshLookFailingInsideTheWindowReportsItsOwnError) {
  Json scenario = readyFrom(2);
  scenario["runs"][evaluation(2)]["merge"] = {{"execution", {{"ok", false}}}};
  useScenario(scenario);
  EXPECT_EQ(outcome(), "Incomplete runtime result");
}

TEST_F(ReadySnapshot, AChangeWhileWaitingEndsAtOnceEvenWhenThePictureIsReady) {
  const struct {
    const char* name;
    Json second;  // the renderer from the second evaluation on
    const char* expected;
  } cases[] = {
      {"camera turned", {{"camera", {{"forward", {0.1, 0.99, 0.0}}}}}, "Camera changed"},
      {"model changed", {{"model", {{"guid", "0c0c0c0c"}}}}, "Model changed during pick"},
      {"projection switched", {{"camera", {{"projectionMode", "parallel"}}}}, "Camera mode changed"},
      {"window resized", {{"metrics", {{"logicalClientSize", {{"width", 700}}}}}}, "Viewport changed"},
  };
  for (const auto& c : cases) {
    useScenario(readyFrom(2, c.second));
    std::string result;
    EXPECT_EQ(executesOf([&] { result = outcome(); }), 2u) << c.name;
    EXPECT_EQ(result, c.expected) << c.name;
  }
}

TEST_F(ReadySnapshot, SlowDriftIsMeasuredAgainstTheFirstLook) {
  // Each step stays within the tolerance of the one before, but not of the first.
  Json scenario = readyFrom(3, Json{{"camera", {{"position", {120.500016, -340.25, 165.0}}}}});
  scenario["runs"][evaluation(2, "")] = {{"renderer", {{"camera", {{"position", {120.500008, -340.25, 165.0}}}}}}};
  useScenario(scenario);
  EXPECT_EQ(outcome(), "Camera changed");
}

TEST_F(ReadySnapshot, TheLookAfterTheClickMustMatchTheAnchor) {
  const Json anchor = readySnapshot(*worker, nullptr);
  const struct {
    const char* name;
    Json renderer;  // the renderer after the click
    int readyFrom;  // the evaluation from which it has a picture area
    const char* expected;
    std::size_t executes;
  } cases[] = {
      {"unchanged", Json::object(), 1, "ready", 1},
      {"ready again on the second look", Json::object(), 2, "ready", 2},
      {"one unit narrower", {{"metrics", {{"presentRect", {{"width", 1599}}}}}}, 1, "Viewport rectangle changed", 1},
      {"full area instead of the same present rectangle", {{"metrics", {{"hasPresentRect", false}, {"hasSwapchain", false}}}},
       1, "ready", 1},
      {"other model", {{"model", {{"objectId", 7}}}}, 1, "Model changed during pick", 1},
      {"camera moved while the picture was away", {{"camera", {{"fovDegrees", 20}}}}, 2, "Camera changed", 2},
  };
  for (const auto& c : cases) {
    useScenario(c.readyFrom == 1 ? Json{{"renderer", c.renderer}} : readyFrom(c.readyFrom, c.renderer));
    std::string result;
    EXPECT_EQ(executesOf([&] { result = outcome(&anchor); }), c.executes) << c.name;
    EXPECT_EQ(result, c.expected) << c.name;
  }
}

TEST_F(ReadySnapshot, AStopWhileWaitingCancelsInsteadOfRetrying) {
  useScenario(Json{{"renderer", kUnavailable}});
  // Raise the stop as soon as the first look's answer is kept, that is, around the first pause.
  const std::string firstAnswer = worker->files().path(callFileName(worker->sequence() + 1, "-result.json"));
  std::atomic<bool> done{false};
  std::thread stopper([&] {
    while (!done.load() && access(firstAnswer.c_str(), F_OK) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stopped.store(1);
  });
  std::string result;
  const std::size_t executes = executesOf([&] { result = outcome(); });
  done.store(true);
  stopper.join();
  EXPECT_EQ(result, "Cancelled");
  EXPECT_EQ(executes, 1u);
}

}  // namespace
}  // namespace tavisk
