/*
 * Reduces renderer snapshots to small viewport records and builds the documents that report them.
 * A snapshot passes through viewportRead, observeViewport appends the result to the worker's
 * history, and from there diagnostics emits the history whole while compactDiagnostics condenses
 * its tail. Kinds are filtered on the way in, so the compact form copies phase, scale and sizes as
 * stored.
 */
#include "diagnostics.h"

#include "worker.h"

#include <cmath>

namespace tavisk {

namespace {

// The order is part of the compact format, where flags are told apart by position alone.
constexpr const char* kFlags[] = {"hasWindow", "hasRenderMetrics", "hasPresentRect", "hasSwapchain"};
constexpr const char* kSizes[] = {"logicalClientSize", "drawableClientSize", "renderOutputSize", "swapchainSize",
                                  "presentRect"};
constexpr const char* kCoordinates[] = {"x", "y", "width", "height"};

// The number when `number` accepts it (finite, never a boolean).
std::optional<double> finite(const Json* value) {
  if (value == nullptr || !value->is_number()) return std::nullopt;
  const double result = value->get<double>();
  if (!std::isfinite(result)) return std::nullopt;
  return result;
}

// The named members of the read's object `key`, each the stored number or null.
Json pick(const Json& read, const char* key, std::initializer_list<const char*> names) {
  Json values = Json::array();
  const Json* owner = member(read, key);
  for (const char* name : names) {
    const Json* value = member(owner, name);
    values.push_back(value != nullptr ? *value : Json(nullptr));
  }
  return values;
}

}  // namespace

std::optional<Json> viewportRead(const std::string& phase, const Json& snapshot, double seconds) {
  const Json* metrics = member(snapshot, "metrics");
  if (metrics == nullptr || !metrics->is_object()) return std::nullopt;
  Json read{{"phase", phase}, {"seconds", seconds}};
  for (const char* flag : kFlags) {
    const Json* value = member(metrics, flag);
    // A flag of another kind is left out rather than stored as false, so false keeps meaning that
    // the renderer said so.
    if (value != nullptr && value->is_boolean()) read[flag] = *value;
  }
  // The stored JSON value is copied, not the converted double, so an integer scale of 2 stays 2
  // when encoded.
  if (finite(member(metrics, "dpiScale"))) read["dpiScale"] = *member(metrics, "dpiScale");
  for (const char* size : kSizes) {
    const Json* value = member(metrics, size);
    if (value == nullptr || !value->is_object()) continue;
    // A size object without one usable coordinate is still stored, as an empty object, which keeps
    // it distinct from a size that was absent.
    Json kept = Json::object();
    for (const char* coordinate : kCoordinates) {
      if (finite(member(value, coordinate))) kept[coordinate] = *member(value, coordinate);
    }
    read[size] = std::move(kept);
  }
  return read;
}

Json compactRead(const Json& read) {
  // Absent or non-finite seconds become 0.0 ms below; otherwise halves round away from zero, so
  // 0.0125 s gives 13.0.
  const std::optional<double> seconds = finite(member(read, "seconds"));
  Json flags = Json::array();
  for (const char* flag : kFlags) {
    const Json* value = member(read, flag);
    flags.push_back(value != nullptr && value->is_boolean() ? *value : Json(nullptr));
  }
  const Json* dpi = member(read, "dpiScale");
  const Json* phase = member(read, "phase");
  return Json{{"phase", phase != nullptr ? *phase : Json(nullptr)},
              {"ms", seconds ? std::round(*seconds * 1000.0) : 0.0},
              {"flags", std::move(flags)},
              {"dpi", dpi != nullptr ? *dpi : Json(nullptr)},
              {"client", pick(read, "logicalClientSize", {"width", "height"})},
              {"drawable", pick(read, "drawableClientSize", {"width", "height"})},
              {"output", pick(read, "renderOutputSize", {"width", "height"})},
              {"swap", pick(read, "swapchainSize", {"width", "height"})},
              {"rect", pick(read, "presentRect", {"x", "y", "width", "height"})}};
}

void observeViewport(Worker& worker, const Json& snapshot, double seconds) {
  // Testing before the read is built means a full history costs no work and later snapshots never
  // displace earlier ones.
  if (worker.viewportReads.size() >= kViewportReadLimit) return;
  std::optional<Json> read = viewportRead(phaseName(worker.phase), snapshot, seconds);
  if (read) worker.viewportReads.push_back(std::move(*read));
}

Json diagnostics(const Worker& worker, const std::string& outcome) {
  return Json{{"schema", 1}, {"phase", phaseName(worker.phase)}, {"outcome", outcome}, {"reads", worker.viewportReads}};
}

Json compactDiagnostics(const std::string& phase, const Json& reads, const std::string& outcome) {
  const std::size_t count = reads.is_array() ? reads.size() : 0;
  Json compact = Json::array();
  // The min keeps the unsigned subtraction from wrapping: 16 reads start at index 13, 2 reads at
  // index 0.
  for (std::size_t i = count - std::min<std::size_t>(3, count); i < count; ++i) compact.push_back(compactRead(reads[i]));
  Json document{{"schema", 1}, {"phase", phase}, {"outcome", outcome}, {"readCount", count}, {"reads", std::move(compact)}};
  std::size_t size = 0;
  try {
    size = encodeJson(document).size();
  } catch (const std::exception&) {
    // Without an encoded size the limit cannot be applied, so the document goes back with its
    // reads.
    return document;
  }
  // Exactly 900 bytes still passes. Beyond that readCount stays, so the log shows how many reads
  // existed.
  if (size > kLogDiagnosticsLimit) {
    document["reads"] = Json::array();
    document["oversizedMetricsOmitted"] = true;
  }
  return document;
}

Json logDiagnostics(const Worker& worker, const std::string& outcome) {
  return compactDiagnostics(phaseName(worker.phase), worker.viewportReads, outcome);
}

}  // namespace tavisk
