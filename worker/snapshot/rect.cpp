/*
 * Decides which part of the drawable area holds the picture, from one look's metrics and camera.
 * The checks run in a fixed order: readiness, drawable size, presentation rectangle, whole area,
 * flag types. Whichever fails first decides the error, so moving one changes what callers see.
 * That matters because readySnapshot retries on RectangleUnavailable but lets a Failure from here
 * through.
 */
#include "rect.h"

#include "failure.h"

#include <cmath>

namespace tavisk {

namespace {

// The output fills the drawable area only at this aspect ratio (width over height), within an
// absolute tolerance.
constexpr double kAspectTolerance = 0.001;

bool isTrue(const Json& owner, const char* key) { return boolean(member(owner, key)) == std::optional<bool>(true); }
// Not the negation of isTrue: a missing flag or a non-boolean such as 3 is neither true nor false.
bool isFalse(const Json& owner, const char* key) { return boolean(member(owner, key)) == std::optional<bool>(false); }

Json presentRectangle(const Json& metrics, double drawableWidth, double drawableHeight) {
  const Json* present = member(metrics, "presentRect");
  object(present);
  const double x = number(member(present, "x"));
  const double y = number(member(present, "y"));
  const double width = number(member(present, "width"));
  const double height = number(member(present, "height"));
  // Inclusive bounds: a rectangle that fills the drawable area exactly is the usual case.
  need(x >= 0 && y >= 0 && width > 0 && height > 0 && x + width <= drawableWidth && y + height <= drawableHeight,
       "Invalid present rectangle");
  // Hands on the original JSON values rather than the doubles, so an integer 1600 stays an
  // integer.
  return Json{{"x", *member(present, "x")},
              {"y", *member(present, "y")},
              {"width", *member(present, "width")},
              {"height", *member(present, "height")}};
}

}  // namespace

Json rect(const Json& metrics, const Json& camera) {
  need(isTrue(metrics, "hasWindow"), "Render viewport not ready");
  need(isTrue(metrics, "hasRenderMetrics"), "Render viewport not ready");
  const Json* drawable = member(metrics, "drawableClientSize");
  object(drawable);
  const double drawableWidth = number(member(drawable, "width"));
  const double drawableHeight = number(member(drawable, "height"));
  need(drawableWidth > 0 && drawableHeight > 0, "Invalid drawable size");

  if (isTrue(metrics, "hasPresentRect") && isTrue(metrics, "hasSwapchain"))
    return presentRectangle(metrics, drawableWidth, drawableHeight);

  const Json* output = member(metrics, "renderOutputSize");
  object(output);
  const bool fillsDrawable = isFalse(metrics, "hasPresentRect") && isFalse(metrics, "hasSwapchain") &&
                             equal(member(camera, "aspectMode"), Json("fill")) &&
                             equal(member(output, "width"), member(drawable, "width")) &&
                             equal(member(output, "height"), member(drawable, "height"));
  if (fillsDrawable) {
    // Read only once all else fits, so a bad ratio under another aspect mode gives
    // RectangleUnavailable, not a Failure.
    const double ratio = number(member(camera, "aspectRatio"));
    if (std::fabs(ratio - drawableWidth / drawableHeight) < kAspectTolerance)
      return Json{{"x", 0}, {"y", 0}, {"width", *member(drawable, "width")}, {"height", *member(drawable, "height")}};
  }

  // A flag that is no boolean is malformed input rather than a missing picture area, so it must
  // fail before the retryable error below.
  need(boolean(member(metrics, "hasPresentRect")).has_value(), "Invalid rectangle availability");
  need(boolean(member(metrics, "hasSwapchain")).has_value(), "Invalid rectangle availability");
  throw RectangleUnavailable();
}

}  // namespace tavisk
