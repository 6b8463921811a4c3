/*
 * Turns an anchor document into the client size and picture rectangle a picker needs, both in
 * client points. clientGeometry takes the metrics and camera out of the snapshot, lets pictureArea
 * choose the rectangle in drawable pixels, settles on a client size and then scales each axis by
 * itself. The number helpers turn a missing, non-numeric or unusable value into an empty optional,
 * which is what the fallbacks and rejections test for. A rejected anchor gives an empty result
 * with the reason in `why`; nothing is kept between calls.
 */
#include "render_mapping.h"

#include <cmath>

namespace pluginsim {

namespace {

// For sizes and scales, where 0 or less is as useless as a missing value. The key must be known to
// exist before it is read, because operator[] on a const object does not allow a missing one.
std::optional<double> positive(const Json& object, const char* key) {
  if (!object.is_object() || !object.contains(key) || !object[key].is_number()) return std::nullopt;
  const double value = object[key].get<double>();
  if (!std::isfinite(value) || value <= 0) return std::nullopt;
  return value;
}

// For offsets and ratios: zero and negative numbers pass, and the caller judges their range.
std::optional<double> finite(const Json& object, const char* key) {
  if (!object.is_object() || !object.contains(key) || !object[key].is_number()) return std::nullopt;
  const double value = object[key].get<double>();
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

// flag and cleared are not opposites. A missing key becomes null, which equals neither true nor
// false, so both answer false and an unknown state is never taken for a cleared one.
bool flag(const Json& metrics, const char* key) { return metrics.value(key, Json()) == true; }
bool cleared(const Json& metrics, const char* key) { return metrics.value(key, Json()) == false; }

// The picture area in drawable pixels, as the renderer presents it.
std::optional<Json> pictureArea(const Json& metrics, const Json& camera, double width, double height, std::string& why) {
  if (flag(metrics, "hasPresentRect") && flag(metrics, "hasSwapchain")) {
    const Json& rect = metrics.value("presentRect", Json());
    const auto x = finite(rect, "x"), y = finite(rect, "y");
    const auto w = positive(rect, "width"), h = positive(rect, "height");
    // The empty checks come first, so no missing number is dereferenced. A rectangle may touch the
    // far edge but not pass it: x 1 with width 1600 ends at 1601 and is rejected in an area 1600
    // wide.
    if (!x || !y || !w || !h || *x < 0 || *y < 0 || *x + *w > width || *y + *h > height) {
      why = "presentRect outside the drawable area";
      return std::nullopt;
    }
    return Json{{"x", *x}, {"y", *y}, {"width", *w}, {"height", *h}};
  }
  // Without a presentation rectangle the picture fills the area only when nothing is letterboxed.
  const Json& output = metrics.value("renderOutputSize", Json());
  const auto ratio = finite(camera, "aspectRatio");
  // Both flags must be explicitly false, so an anchor with just one of them set has no picture
  // area. A missing output size compares unequal to any number. The ratio has a small tolerance:
  // 1600 by 900 is about 1.778, so a camera at 2.0 is refused.
  const bool fills = cleared(metrics, "hasPresentRect") && cleared(metrics, "hasSwapchain") &&
                     camera.value("aspectMode", Json()) == "fill" && positive(output, "width") == width &&
                     positive(output, "height") == height && ratio && std::fabs(*ratio - width / height) < 0.001;
  if (!fills) {
    why = "no picture area yet";
    return std::nullopt;
  }
  return Json{{"x", 0.0}, {"y", 0.0}, {"width", width}, {"height", height}};
}

}  // namespace

std::optional<ClientGeometry> clientGeometry(const Json& anchorDocument, const Json& clientSize, std::string& why) {
  // Each missing or wrongly typed level becomes null, so a document that is no anchor at all ends
  // at the metrics check below instead of failing on the way.
  const Json snapshot = anchorDocument.is_object() ? anchorDocument.value("snapshot", Json()) : Json();
  const Json metrics = snapshot.is_object() ? snapshot.value("metrics", Json()) : Json();
  const Json camera = snapshot.is_object() ? snapshot.value("camera", Json()) : Json();
  if (!metrics.is_object()) {
    why = "the anchor has no viewport metrics";
    return std::nullopt;
  }
  const Json& drawable = metrics.value("drawableClientSize", Json());
  const auto drawableWidth = positive(drawable, "width"), drawableHeight = positive(drawable, "height");
  if (!drawableWidth || !drawableHeight) {
    why = "the anchor has no drawable size";
    return std::nullopt;
  }
  const auto area = pictureArea(metrics, camera, *drawableWidth, *drawableHeight, why);
  // pictureArea has already filled in `why`.
  if (!area) return std::nullopt;

  // Width and height are taken as a pair: if either is unusable, both come from the next source,
  // so sizes from two sources are never mixed.
  std::optional<double> clientWidth = positive(clientSize, "width"), clientHeight = positive(clientSize, "height");
  if (!clientWidth || !clientHeight) {
    const Json& logical = metrics.value("logicalClientSize", Json());
    clientWidth = positive(logical, "width");
    clientHeight = positive(logical, "height");
  }
  if (!clientWidth || !clientHeight) {
    // A missing or non-positive scale counts as 1, which also keeps the division valid. With a
    // drawable width of 1600 and a scale of 4 the client is 400 wide.
    const double scale = positive(metrics, "dpiScale").value_or(1);
    clientWidth = *drawableWidth / scale;
    clientHeight = *drawableHeight / scale;
  }
  // Multiplied before divided, so that whole numbers that map to whole numbers stay exact.
  const auto across = [&](const char* key) { return (*area)[key].get<double>() * *clientWidth / *drawableWidth; };
  const auto down = [&](const char* key) { return (*area)[key].get<double>() * *clientHeight / *drawableHeight; };
  ClientGeometry geometry;
  geometry.clientSize = Json{{"width", *clientWidth}, {"height", *clientHeight}};
  // For a drawable of 1600 by 900 and a client of 800 by 450, x 100 and width 1400 become 50 and
  // 700, and y 50 and height 800 become 25 and 400.
  geometry.renderRect = Json{{"x", across("x")}, {"y", down("y")}, {"width", across("width")}, {"height", down("height")}};
  return geometry;
}

}  // namespace pluginsim
