#include "stability.h"

#include "failure.h"
#include "process_state.h"
#include "rect.h"
#include "rectangle_unavailable.h"
#include "scope_guard.h"
#include "snapshot.h"
#include "worker.h"

#include <cmath>
#include <optional>
#include <thread>

namespace tavisk {

namespace {

// Camera poses and optics may wobble by float noise between two reads of an unmoved camera.
constexpr double kCameraTolerance = 0.00001;
// Looks at the renderer per call: the first and up to seven fresh ones.
constexpr int kEvaluations = 8;
// How long the renderer may take to offer a picture area, from the first time it had none.
constexpr double kWindowSeconds = 1.5;
// A fresh look starts only with more than this left of the window.
constexpr double kMarginSeconds = 0.05;
constexpr auto kPause = std::chrono::milliseconds(50);
constexpr auto kPauseStep = std::chrono::milliseconds(5);

constexpr const char* kPose[] = {"position", "forward", "up"};
constexpr const char* kMode[] = {"twoPoint", "projectionMode", "isVerticalFov", "aspectMode"};
constexpr const char* kOptics[] = {"fovDegrees", "aspectRatio"};
constexpr const char* kViewport[] = {"logicalClientSize", "drawableClientSize", "renderOutputSize", "dpiScale"};

bool within(double a, double b) { return std::fabs(a - b) <= kCameraTolerance; }

// Pauses for the full time unless a stop arrives, which ends the pause early.
void pause() {
  const auto end = std::chrono::steady_clock::now() + kPause;
  while (stopped.load() == 0) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= end) return;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kPauseStep, end - now));
  }
}

// The render rectangle of `current`, also checked against the anchor's.
void evaluate(const Json& first, const Json& current, const Json* anchor) {
  stableContext(first, current);
  if (anchor != nullptr) stableContext(*anchor, current);
  object(member(current, "metrics"));
  object(member(current, "camera"));
  rect(current["metrics"], current["camera"]);
  if (anchor != nullptr) stable(*anchor, current);
}

}  // namespace

void stableContext(const Json& a, const Json& b) {
  need(equal(member(a, "model"), member(b, "model")), "Model changed during pick");
  const Json* cameraA = member(a, "camera");
  const Json* cameraB = member(b, "camera");
  object(cameraA);
  object(cameraB);
  for (const char* name : kPose) {
    const std::vector<double> va = vector(member(cameraA, name), 3);
    const std::vector<double> vb = vector(member(cameraB, name), 3);
    for (std::size_t i = 0; i < 3; ++i) need(within(va[i], vb[i]), "Camera changed");
  }
  for (const char* name : kMode) need(equal(member(cameraA, name), member(cameraB, name)), "Camera mode changed");
  for (const char* name : kOptics) {
    const double na = number(member(cameraA, name));
    const double nb = number(member(cameraB, name));
    need(within(na, nb), "Camera changed");
  }
  const Json* metricsA = member(a, "metrics");
  const Json* metricsB = member(b, "metrics");
  object(metricsA);
  object(metricsB);
  for (const char* name : kViewport) need(equal(member(metricsA, name), member(metricsB, name)), "Viewport changed");
}

void stable(const Json& a, const Json& b) {
  stableContext(a, b);
  object(member(a, "metrics"));
  object(member(b, "metrics"));
  object(member(a, "camera"));
  object(member(b, "camera"));
  const Json ra = rect(a["metrics"], a["camera"]);
  const Json rb = rect(b["metrics"], b["camera"]);
  need(equal(ra, rb), "Viewport rectangle changed");
}

Json readySnapshot(Worker& worker, const Json* anchor) {
  const Json first = snapshot(worker);
  // The deadline bounds only this call's runs: it is cleared on every way out.
  const ScopeGuard clearDeadline([&] { worker.queryDeadline.reset(); });
  cancelled();
  Json current = first;
  int attempts = kEvaluations;
  std::optional<double> deadline;
  while (true) {
    try {
      evaluate(first, current, anchor);
      return current;
    } catch (const RectangleUnavailable&) {
    }
    if (!deadline) deadline = monotonic() + kWindowSeconds;
    cancelled();
    if (--attempts == 0) throw RectangleUnavailable();
    if (!(*deadline > monotonic() + kMarginSeconds)) throw RectangleUnavailable();
    pause();
    cancelled();
    worker.queryDeadline = deadline;
    try {
      current = snapshot(worker);
    } catch (...) {
      cancelled();
      if (monotonic() >= *deadline) throw RectangleUnavailable();
      throw;
    }
    cancelled();
  }
}

}  // namespace tavisk
