// stableContext and stable on snapshots built in memory; readySnapshot runs against d5-sim in
// ready_snapshot_test.cpp.
#include "stability.h"

#include "failure.h"
#include "rectangle_unavailable.h"

#include <gtest/gtest.h>

namespace tavisk {
namespace {

// The numbers agree with one another: 800x450 at dpiScale 2 gives 1600x900, the present rectangle
// covers that whole output, and 1600/900 is the aspect ratio. Case tables patch single fields
// against these values, so a change here (say another width) alters what cases such as 801 or 1599
// mean.
Json baseSnapshot() {
  return Json::parse(R"({
    "camera": {"position": [0, 0, 0], "forward": [0.0, 1.0, 0.0], "up": [0.0, 0.0, 1.0],
               "twoPoint": false, "projectionMode": "perspective", "isVerticalFov": true,
               "aspectMode": "fill", "fovDegrees": 35.0, "aspectRatio": 1.7777777777777777},
    "metrics": {"hasWindow": true, "hasRenderMetrics": true, "hasPresentRect": true, "hasSwapchain": true,
                "dpiScale": 2, "logicalClientSize": {"width": 800, "height": 450},
                "drawableClientSize": {"width": 1600, "height": 900},
                "renderOutputSize": {"width": 1600, "height": 900},
                "presentRect": {"x": 0, "y": 0, "width": 1600, "height": 900}},
    "model": [4242, "8a3f6c1e", null],
    "info": {"title": "atrium"}})");
}

// Merge patch rules shape every case: objects merge key by key, so {"width": 801} keeps height
// 450; arrays are replaced whole, so a model or position patch must spell out all its elements; a
// null member deletes the key instead of storing null. "{}" leaves the base as it is.
Json patched(const char* patch) {
  Json snapshot = baseSnapshot();
  snapshot.merge_patch(Json::parse(patch));
  return snapshot;
}

// What `check` makes of the two patched snapshots: a Failure's message, "unavailable" or "no failure".
std::string outcome(void (*check)(const Json&, const Json&), const Json& a, const Json& b) {
  // Only these two exception types become text. Anything else, such as an error from the JSON
  // library, escapes and fails the test instead of matching an expected string.
  try {
    check(a, b);
  } catch (const Failure& failure) {
    return failure.description;
  } catch (const RectangleUnavailable&) {
    return "unavailable";
  }
  return "no failure";
}

// `a` and `b` are merge patches for baseSnapshot(), not whole snapshots, and `expected` must equal
// the text from outcome() exactly.
struct StabilityCase {
  const char* name;
  const char* a;
  const char* b;
  const char* expected;
};

// Cases that break two things at once pin the order of the checks: position and twoPoint together
// must report the pose, aspectMode and fovDegrees together the mode. Since pose and optics share
// the message "Camera changed", only such pairs tell them apart from a mode change. The position
// tolerance includes its limit: 0.00001 passes, 0.000011 does not.
const StabilityCase kContextCases[] = {
    {"identical", "{}", "{}", "no failure"},
    {"info is not compared", "{}", R"({"info": {"title": "lobby"}})", "no failure"},
    {"other GUID", "{}", R"({"model": [4242, "other", null]})", "Model changed during pick"},
    {"path present in one", "{}", R"({"model": [4242, "8a3f6c1e", "/a.skp"]})", "Model changed during pick"},
    {"model before a null camera", R"({"camera": null})", R"({"model": [1, "x", null]})", "Model changed during pick"},
    {"position within 0.00001", "{}", R"({"camera": {"position": [0.00001, 0, 0]}})", "no failure"},
    {"position beyond 0.00001", "{}", R"({"camera": {"position": [0, 0.000011, 0]}})", "Camera changed"},
    {"up turned", "{}", R"({"camera": {"up": [0.0, 0.1, 0.99]}})", "Camera changed"},
    {"forward with two components", "{}", R"({"camera": {"forward": [0.0, 1.0]}})", "Invalid vector"},
    {"position with a string", R"({"camera": {"position": [0, "0", 0]}})", "{}", "Invalid finite number"},
    {"position missing", "{}", R"({"camera": {"position": null}})", "Invalid array"},
    {"pose before mode", "{}", R"({"camera": {"position": [1, 0, 0], "twoPoint": true}})", "Camera changed"},
    {"two-point perspective switched", "{}", R"({"camera": {"twoPoint": true}})", "Camera mode changed"},
    {"projection switched", "{}", R"({"camera": {"projectionMode": "parallel"}})", "Camera mode changed"},
    {"isVerticalFov present in one only", "{}", R"({"camera": {"isVerticalFov": null}})", "Camera mode changed"},
    {"isVerticalFov absent in both", R"({"camera": {"isVerticalFov": null}})", R"({"camera": {"isVerticalFov": null}})",
     "no failure"},
    {"aspect mode switched", "{}", R"({"camera": {"aspectMode": "fit"}})", "Camera mode changed"},
    {"mode before optics", "{}", R"({"camera": {"aspectMode": "fit", "fovDegrees": 60}})", "Camera mode changed"},
    {"field of view widened", "{}", R"({"camera": {"fovDegrees": 35.5}})", "Camera changed"},
    {"aspect ratio changed", "{}", R"({"camera": {"aspectRatio": 1.5}})", "Camera changed"},
    {"field of view missing", R"({"camera": {"fovDegrees": null}})", "{}", "Invalid finite number"},
    {"aspect ratio a boolean", "{}", R"({"camera": {"aspectRatio": true}})", "Invalid finite number"},
    {"dpiScale 2 against 2.0", "{}", R"({"metrics": {"dpiScale": 2.0}})", "no failure"},
    {"dpiScale changed", "{}", R"({"metrics": {"dpiScale": 1}})", "Viewport changed"},
    {"logical size changed", "{}", R"({"metrics": {"logicalClientSize": {"width": 801}}})", "Viewport changed"},
    {"drawable size changed", "{}", R"({"metrics": {"drawableClientSize": {"height": 800}}})", "Viewport changed"},
    {"output size missing in one", "{}", R"({"metrics": {"renderOutputSize": null}})", "Viewport changed"},
    {"flags and present rectangle are not context", "{}",
     R"({"metrics": {"hasSwapchain": false, "presentRect": {"width": 10}}})", "no failure"},
    {"metrics missing", "{}", R"({"metrics": null})", "Invalid object"},
    {"camera not an object", R"({"camera": [1]})", "{}", "Invalid object"},
};

// outcome() returns a std::string, so the comparison is by content, not by pointer. EXPECT_EQ lets
// the loop go on after a mismatch, and the case name tells which row failed.
TEST(StableContext, ComparesModelPoseModeOpticsAndViewportInThatOrder) {
  for (const StabilityCase& c : kContextCases) {
    EXPECT_EQ(outcome(stableContext, patched(c.a), patched(c.b)), c.expected) << c.name;
  }
}

// A patch would remove the camera key, so the null is assigned directly. Passing one object as
// both arguments shows that equality is no shortcut: the camera must still be an object.
TEST(StableContext, ANullCameraFailsEvenAgainstItself) {
  Json snapshot = baseSnapshot();
  snapshot["camera"] = nullptr;
  EXPECT_EQ(outcome(stableContext, snapshot, snapshot), "Invalid object");
  EXPECT_EQ(outcome(stable, snapshot, snapshot), "Invalid object");
}

// With both flags off, the full area serves as the rectangle, here 0, 0, 1600, 900, equal to the
// base's present rectangle. Turning off hasSwapchain alone gives "unavailable" instead.
constexpr const char* kFullArea = R"({"metrics": {"hasPresentRect": false, "hasSwapchain": false}})";

// Unlike positions, rectangles get no tolerance. The half-unit case keeps the right edge at 0.5 +
// 1599.5 = 1600, so comparing that edge alone would miss the move. A negative x is a Failure,
// distinct from "unavailable".
const StabilityCase kStableCases[] = {
    {"same rectangle", "{}", "{}", "no failure"},
    {"one unit narrower", "{}", R"({"metrics": {"presentRect": {"width": 1599}}})", "Viewport rectangle changed"},
    {"moved by half a unit", "{}", R"({"metrics": {"presentRect": {"x": 0.5, "width": 1599.5}}})",
     "Viewport rectangle changed"},
    {"full area against the same present rectangle", kFullArea, "{}", "no failure"},
    {"context before rectangle", "{}", R"({"camera": {"fovDegrees": 50}, "metrics": {"presentRect": {"width": 1}}})",
     "Camera changed"},
    {"anchor without picture area", R"({"metrics": {"hasSwapchain": false}})", "{}", "unavailable"},
    {"current without picture area", "{}", R"({"metrics": {"hasSwapchain": false}})", "unavailable"},
    {"current rectangle invalid", "{}", R"({"metrics": {"presentRect": {"x": -1}}})", "Invalid present rectangle"},
};

TEST(Stable, AlsoRequiresTheSameRenderRectangleExactly) {
  for (const StabilityCase& c : kStableCases) {
    EXPECT_EQ(outcome(stable, patched(c.a), patched(c.b)), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace tavisk
