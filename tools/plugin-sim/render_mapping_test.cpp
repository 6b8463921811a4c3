// The render rectangle of the worker's anchor, mapped into the picker's client coordinates.
#include "render_mapping.h"

#include <gtest/gtest.h>

namespace pluginsim {
namespace {

// Builds a good anchor whose picture covers the whole drawable area, then applies the patches, so
// each case states only what differs. In a merge patch a null removes the key, and nested objects
// are merged key by key.
Json anchorWith(const Json& metricsPatch, const Json& cameraPatch = Json::object()) {
  Json metrics = {{"hasWindow", true}, {"hasRenderMetrics", true}, {"hasPresentRect", true}, {"hasSwapchain", true},
                  {"dpiScale", 2.0}, {"logicalClientSize", {{"width", 800}, {"height", 450}}},
                  {"drawableClientSize", {{"width", 1600}, {"height", 900}}},
                  {"renderOutputSize", {{"width", 1600}, {"height", 900}}},
                  {"presentRect", {{"x", 0}, {"y", 0}, {"width", 1600}, {"height", 900}}}};
  // The ratio matches the drawable size, so clearing the two presentation flags is enough to reach
  // the "picture fills" path.
  Json camera = {{"aspectMode", "fill"}, {"aspectRatio", 1600.0 / 900.0}};
  if (metricsPatch.is_object()) metrics.merge_patch(metricsPatch);  // a bare {} reads as null
  if (cameraPatch.is_object()) camera.merge_patch(cameraPatch);
  return Json{{"ok", true}, {"snapshot", {{"camera", camera}, {"metrics", metrics}}}};
}

// Has the same keys as both "presentRect" and renderRect, so it serves for the input and for the
// expected output.
Json rect(double x, double y, double width, double height) {
  return Json{{"x", x}, {"y", y}, {"width", width}, {"height", height}};
}

// Goes through the sources of the client size: the logical size, a size given by the caller, and
// the drawable size over the scale. The given size of 960 by 612 scales the axes differently: 100
// * 960 / 1600 is 60, while 50 * 612 / 900 is 34.
TEST(RenderMapping, ScalesThePictureAreaFromDrawablePixelsToClientPoints) {
  struct Case {
    const char* name;
    Json anchor;
    Json clientSize;
    Json expectedSize;
    Json expectedRect;
  };
  // Leaves a border on every side, so a mapping that dropped the offset or mixed up the axes would
  // show.
  const Json inset = {{"presentRect", rect(100, 50, 1400, 800)}};
  const std::vector<Case> cases = {
      {"whole area, logical size", anchorWith({}), Json(), Json{{"width", 800.0}, {"height", 450.0}}, rect(0, 0, 800, 450)},
      {"inset picture", anchorWith(inset), Json(), Json{{"width", 800.0}, {"height", 450.0}}, rect(50, 25, 700, 400)},
      {"client size given", anchorWith(inset), Json{{"width", 960.0}, {"height", 612.0}},
       Json{{"width", 960.0}, {"height", 612.0}}, rect(60, 34, 840, 544)},
      {"no logical size: drawable over scale", anchorWith({{"logicalClientSize", nullptr}, {"dpiScale", 4.0}}), Json(),
       Json{{"width", 400.0}, {"height", 225.0}}, rect(0, 0, 400, 225)},
      {"no present rectangle, picture fills", anchorWith({{"hasPresentRect", false}, {"hasSwapchain", false}}), Json(),
       Json{{"width", 800.0}, {"height", 450.0}}, rect(0, 0, 800, 450)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    const auto geometry = clientGeometry(c.anchor, c.clientSize, why);
    // Must stop the test on failure, because the lines below dereference the result.
    ASSERT_TRUE(geometry) << why;
    EXPECT_EQ(geometry->clientSize, c.expectedSize);
    // Exact comparison works because the cases are chosen to map to whole numbers.
    EXPECT_EQ(geometry->renderRect, c.expectedRect);
  }
}

// Most cases spoil one thing in the good anchor. "only one flag" fits neither path: the rectangle
// needs both flags set, and the filled picture needs both cleared. A ratio of 2.0 is too far from
// 1600 / 900 to count as filled.
TEST(RenderMapping, AnAnchorWithoutAUsablePictureAreaGivesNone) {
  const std::vector<std::pair<const char*, Json>> cases = {
      {"present rectangle past the drawable area", anchorWith({{"presentRect", rect(1, 0, 1600, 900)}})},
      {"negative present rectangle", anchorWith({{"presentRect", rect(-1, 0, 100, 100)}})},
      {"empty present rectangle", anchorWith({{"presentRect", rect(0, 0, 0, 900)}})},
      {"letterboxed picture", anchorWith({{"hasPresentRect", false}, {"hasSwapchain", false}}, {{"aspectRatio", 2.0}})},
      {"not filled", anchorWith({{"hasPresentRect", false}, {"hasSwapchain", false}}, {{"aspectMode", "fit"}})},
      {"only one flag", anchorWith({{"hasSwapchain", false}})},
      {"no drawable size", anchorWith({{"drawableClientSize", nullptr}})},
      {"no metrics", Json{{"ok", true}, {"snapshot", {{"camera", nullptr}, {"metrics", nullptr}}}}},
      {"not an anchor", Json::array()},
  };
  for (const auto& [name, anchor] : cases) {
    SCOPED_TRACE(name);
    // Fresh for each case, so a reason left by an earlier one cannot satisfy the last check.
    std::string why;
    EXPECT_FALSE(clientGeometry(anchor, Json(), why));
    EXPECT_FALSE(why.empty());
  }
}

}  // namespace
}  // namespace pluginsim
