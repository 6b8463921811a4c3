/*
 * Feeds rect() healthy metrics and a fill camera, each changed by a small JSON patch, and compares
 * the one string that comes out. A table drives most of the checks; outcome() folds a returned
 * rectangle, a Failure and RectangleUnavailable into text so that one comparison serves all three.
 * Two separate tests cover what that text cannot show: equality across integers and floating
 * point, and the wording that RectangleUnavailable carries.
 */
#include "rect.h"

#include "failure.h"

#include <gtest/gtest.h>

namespace tavisk {
namespace {

// Metrics of a healthy 1600 × 900 render view whose picture fills the drawable area.
Json healthyMetrics() {
  // All four flags are true, so an unpatched call returns the presentation rectangle; cases for
  // the full area must set both hasPresentRect and hasSwapchain to false. Drawable size, output
  // size and present rectangle agree, so a case needs to patch only the values it is about.
  return Json::parse(R"({
    "hasWindow": true, "hasRenderMetrics": true, "hasPresentRect": true, "hasSwapchain": true,
    "dpiScale": 2.0,
    "logicalClientSize": {"width": 800, "height": 450},
    "drawableClientSize": {"width": 1600, "height": 900},
    "renderOutputSize": {"width": 1600, "height": 900},
    "presentRect": {"x": 0, "y": 0, "width": 1600, "height": 900}})");
}

// The quotient, about 1.77778, is the same one rect() computes from the healthy drawable size, so
// the ratio check sees a difference of 0 until a case patches one of them.
Json fillCamera() { return Json{{"aspectMode", "fill"}, {"aspectRatio", 1600.0 / 900.0}}; }

// What rect makes of the patched inputs: the rectangle, a Failure's message, or "unavailable".
std::string outcome(const Json& metricsPatch, const Json& cameraPatch) {
  Json metrics = healthyMetrics();
  // A merge patch goes into nested objects key by key, so {"presentRect": {"x": -0.5}} keeps y,
  // width and height. A null removes the key, which is how the cases express a missing value, and
  // an array replaces the whole object.
  metrics.merge_patch(metricsPatch);
  Json camera = fillCamera();
  camera.merge_patch(cameraPatch);
  try {
    // Keys are dumped in sorted order, hence height, width, x, y in the expected texts. Integers
    // print without a decimal point, so the text also shows that rect() kept the numbers as given.
    return rect(metrics, camera).dump();
  } catch (const Failure& failure) {
    // The text tells which kind of check fired, but not always which one: both readiness checks
    // share a message, and so do the object checks.
    return failure.description;
  } catch (const RectangleUnavailable&) {
    return "unavailable";
  }
}

struct Case {
  const char* name;
  // JSON text of a merge patch, parsed when the test runs; "{}" leaves the healthy input as it is.
  const char* metrics;
  const char* camera;
  const char* expected;
};

const Case kCases[] = {
    // The presentation rectangle, bounds inclusive.
    {"present rectangle filling the drawable area", "{}", "{}", R"({"height":900,"width":1600,"x":0,"y":0})"},
    {"present rectangle inside, numbers as given", R"({"presentRect": {"x": 10.5, "y": 20, "width": 800, "height": 450}})",
     "{}", R"({"height":450,"width":800,"x":10.5,"y":20})"},
    {"present rectangle touching the far corner", R"({"presentRect": {"x": 600, "y": 400, "width": 1000, "height": 500}})",
     "{}", R"({"height":500,"width":1000,"x":600,"y":400})"},
    {"negative x", R"({"presentRect": {"x": -0.5}})", "{}", "Invalid present rectangle"},
    {"negative y", R"({"presentRect": {"y": -1}})", "{}", "Invalid present rectangle"},
    {"empty width", R"({"presentRect": {"width": 0}})", "{}", "Invalid present rectangle"},
    {"empty height", R"({"presentRect": {"height": 0}})", "{}", "Invalid present rectangle"},
    {"wider than the drawable area", R"({"presentRect": {"x": 0.0001}})", "{}", "Invalid present rectangle"},
    {"taller than the drawable area", R"({"presentRect": {"y": 1}})", "{}", "Invalid present rectangle"},
    {"present rectangle missing", R"({"presentRect": null})", "{}", "Invalid object"},
    {"present rectangle not an object", R"({"presentRect": [0, 0, 1600, 900]})", "{}", "Invalid object"},
    {"present x a string", R"({"presentRect": {"x": "0"}})", "{}", "Invalid finite number"},
    {"present height missing", R"({"presentRect": {"height": null}})", "{}", "Invalid finite number"},
    // Readiness and the drawable area come first, whatever else is wrong.
    {"hasWindow the number 1", R"({"hasWindow": 1})", "{}", "Render viewport not ready"},
    {"hasWindow false", R"({"hasWindow": false, "drawableClientSize": null})", "{}", "Render viewport not ready"},
    {"hasWindow missing", R"({"hasWindow": null})", "{}", "Render viewport not ready"},
    {"hasRenderMetrics false", R"({"hasRenderMetrics": false})", "{}", "Render viewport not ready"},
    {"drawable area missing", R"({"drawableClientSize": null})", "{}", "Invalid object"},
    {"drawable width a boolean", R"({"drawableClientSize": {"width": true}})", "{}", "Invalid finite number"},
    {"drawable 0 × 600", R"({"drawableClientSize": {"width": 0, "height": 600}, "presentRect": {"x": -1}})", "{}",
     "Invalid drawable size"},
    {"drawable 0 × 600 without flags", R"({"drawableClientSize": {"width": 0, "height": 600}, "hasPresentRect": 3})", "{}",
     "Invalid drawable size"},
    {"drawable height negative", R"({"drawableClientSize": {"height": -900}})", "{}", "Invalid drawable size"},
    // The full area, when the output fills the drawable area at the camera's aspect ratio.
    {"full area at ratio 1.7778", R"({"hasPresentRect": false, "hasSwapchain": false, "presentRect": null})",
     R"({"aspectRatio": 1.7778})", R"({"height":900,"width":1600,"x":0,"y":0})"},
    {"full area with output size in floating point", R"({"hasPresentRect": false, "hasSwapchain": false,
     "renderOutputSize": {"width": 1600.0, "height": 900.0}})", "{}", R"({"height":900,"width":1600,"x":0,"y":0})"},
    {"ratio 1.8 is off", R"({"hasPresentRect": false, "hasSwapchain": false})", R"({"aspectRatio": 1.8})", "unavailable"},
    {"ratio off by 0.0011", R"({"hasPresentRect": false, "hasSwapchain": false})", R"({"aspectRatio": 1.7788889})",
     "unavailable"},
    {"ratio off by 0.0009", R"({"hasPresentRect": false, "hasSwapchain": false})", R"({"aspectRatio": 1.7768889})",
     R"({"height":900,"width":1600,"x":0,"y":0})"},
    {"aspect mode other than fill", R"({"hasPresentRect": false, "hasSwapchain": false})", R"({"aspectMode": "fit"})",
     "unavailable"},
    {"aspect mode missing", R"({"hasPresentRect": false, "hasSwapchain": false})", R"({"aspectMode": null})",
     "unavailable"},
    {"output smaller than the drawable area", R"({"hasPresentRect": false, "hasSwapchain": false,
     "renderOutputSize": {"width": 1280, "height": 720}})", "{}", "unavailable"},
    {"output height differs", R"({"hasPresentRect": false, "hasSwapchain": false,
     "renderOutputSize": {"height": 901}})", "{}", "unavailable"},
    {"aspect ratio missing", R"({"hasPresentRect": false, "hasSwapchain": false})", R"({"aspectRatio": null})",
     "Invalid finite number"},
    {"aspect ratio a string", R"({"hasPresentRect": false, "hasSwapchain": false})", R"({"aspectRatio": "1.7778"})",
     "Invalid finite number"},
    // No picture area yet.
    {"present rectangle without swap chain", R"({"hasSwapchain": false})", "{}", "unavailable"},
    {"swap chain without present rectangle", R"({"hasPresentRect": false})", "{}", "unavailable"},
    {"no flags but output size missing", R"({"hasPresentRect": false, "hasSwapchain": false, "renderOutputSize": null})",
     "{}", "Invalid object"},
    {"hasPresentRect missing", R"({"hasPresentRect": null})", "{}", "Invalid rectangle availability"},
    {"hasSwapchain a string", R"({"hasPresentRect": false, "hasSwapchain": "no"})", "{}", "Invalid rectangle availability"},
    {"hasPresentRect missing and output size missing", R"({"hasPresentRect": null, "renderOutputSize": null})", "{}",
     "Invalid object"},
};

TEST(RenderRectangle, EveryCheckDecidesInItsOrder) {
  for (const Case& c : kCases) {
    // EXPECT_EQ lets the loop go on after a mismatch, and the name in the message tells which row
    // it was.
    EXPECT_EQ(outcome(Json::parse(c.metrics), Json::parse(c.camera)), c.expected) << c.name;
  }
}

TEST(RenderRectangle, FullAreaEqualsTheSameRectangleInFloatingPoint) {
  Json metrics = healthyMetrics();
  metrics["hasPresentRect"] = false;
  metrics["hasSwapchain"] = false;
  const Json result = rect(metrics, fillCamera());
  // rect() returns integers here, and equal() must match them with doubles by value; stable()
  // relies on this when it compares the rectangles of two looks.
  EXPECT_TRUE(equal(result, Json{{"x", 0.0}, {"y", 0.0}, {"width", 1600.0}, {"height", 900.0}}));
  // One differing member is enough to make the rectangles unequal, so the check above is not met
  // by just any rectangle.
  EXPECT_FALSE(equal(result, Json{{"x", 0.0}, {"y", 0.0}, {"width", 1599.0}, {"height", 900.0}}));
}

TEST(RenderRectangle, UnavailabilityIsItsOwnKindWithTheFixedText) {
  Json metrics = healthyMetrics();
  // A real false, not a missing flag: neither rectangle applies, yet both flags pass the boolean
  // check, so the call reaches the final throw.
  metrics["hasSwapchain"] = false;
  try {
    rect(metrics, fillCamera());
    // Without this, a call that throws nothing would let the test pass.
    FAIL() << "no error";
  } catch (const Failure&) {
    FAIL() << "a Failure instead of RectangleUnavailable";
  } catch (const RectangleUnavailable& unavailable) {
    EXPECT_EQ(unavailable.description, "D5 暂未提供有效画面区域，请保持渲染窗口可见后再按 I 或 O。");
  }
}

}  // namespace
}  // namespace tavisk
