/*
 * Turns a command line into an Invocation and a scenario document into what one run should do. The
 * command line is parsed first, since behaviourFor needs the kind found there along with the run's
 * number; the behaviour it returns then goes to hostState and rendererState, which patch built-in
 * healthy states with it. Nothing is kept between calls.
 */
#include "scenario.h"

#include <map>

namespace d5sim {

Invocation parseInvocation(const std::vector<std::string>& args) {
  Invocation invocation;
  invocation.args = args;
  std::size_t i = 0;
  if (args.size() >= 2 && args[0] == "--host-pid") {
    try {
      invocation.hostPid = std::stol(args[1]);
    } catch (const std::exception&) {
      invocation.hostPid = -1;
    }
    i = 2;
  }
  // Reads the k-th argument after the optional host-pid pair, or an empty string past the end, so
  // the tests below need no length checks. For `--host-pid 42 workflow plan --file a.json`, i is 2
  // and at(1) is "plan".
  const auto at = [&](std::size_t k) { return i + k < args.size() ? args[i + k] : std::string(); };
  if (at(0) == "--version") {
    invocation.kind = "version";
  } else if (at(0) == "doctor") {
    invocation.kind = "doctor";
  } else if (at(0) == "help" && at(1) == "operation" && !at(2).empty()) {
    invocation.kind = "help";
    invocation.operationType = at(2);
  } else if (at(0) == "workflow" && (at(1) == "validate" || at(1) == "plan" || at(1) == "execute")) {
    invocation.kind = at(1);
    // Steps one argument at a time, so unknown options are passed over; the last `--file` with a
    // value wins, and one at the very end is ignored.
    for (std::size_t k = i + 2; k + 1 < args.size(); ++k) {
      if (args[k] == "--file") invocation.file = args[k + 1];
    }
  } else {
    invocation.kind = "unknown";
  }
  return invocation;
}

// Lays `patch` over `target`: objects member by member, anything else (null included) replaces. Unlike
// a merge patch it keeps nulls, so that a behaviour's own patches can still remove members.
static void overlay(Json& target, const Json& patch) {
  if (!patch.is_object() || !target.is_object()) {
    target = patch;
    return;
  }
  for (const auto& [key, value] : patch.items()) {
    if (!target.contains(key)) {
      target[key] = value;
    } else {
      overlay(target[key], value);
    }
  }
}

Json behaviourFor(const Json& scenario, const std::string& kind, int call) {
  Json behaviour = Json::object();
  const Json runs = scenario.value("runs", Json::object());
  if (!runs.is_object()) return behaviour;
  if (runs.contains(kind)) overlay(behaviour, runs[kind]);
  // "kind#n+" entries hold from the n-th run on; the later the start, the later they are merged.
  std::map<int, const Json*> onward;
  const std::string prefix = kind + "#";
  for (const auto& [key, entry] : runs.items()) {
    if (!key.starts_with(prefix) || !key.ends_with("+")) continue;
    // Takes what stands between '#' and '+': for "plan#3+" that is 7 - 5 - 1 = 1 character, "3".
    const std::string digits = key.substr(prefix.size(), key.size() - prefix.size() - 1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) continue;
    const int from = std::stoi(digits);
    // The int key orders starts by value: as text "#10+" sorts before "#2+", but at call 12 the
    // map yields 2 and then 10, so the entry for 10 wins. The pointers stay valid because `runs`
    // outlives the map.
    if (call >= from) onward[from] = &entry;
  }
  for (const auto& [from, entry] : onward) overlay(behaviour, *entry);
  std::string numbered = kind;
  numbered.append("#").append(std::to_string(call));
  if (runs.contains(numbered)) overlay(behaviour, runs[numbered]);
  return behaviour;
}

static Json healthyHost() {
  return Json{
      {"hostId", "d5-host-5e1c0a"},
      {"contractDigest", "sha256:5f0c3a1e7d2b"},
      {"version", "2.9.1"},
      {"checks",
       Json::array({Json{{"target", "su"}, {"ok", true}, {"status", "responsive"}},
                    Json{{"target", "su-lite"}, {"ok", true}, {"status", "responsive"}},
                    Json{{"target", "lite"}, {"ok", true}, {"status", "responsive"}}})},
  };
}

static Json healthyRenderer() {
  // The sizes agree with one another: 800x450 logical at dpiScale 2.0 gives the 1600x900 used for
  // the other sizes, and the aspect ratio follows from it. Patching one does not adjust the rest.
  return Json{
      {"camera",
       {{"position", {120.5, -340.25, 165.0}},
        {"forward", {0.0, 1.0, 0.0}},
        {"up", {0.0, 0.0, 1.0}},
        {"twoPoint", false},
        {"projectionMode", "perspective"},
        {"isVerticalFov", true},
        {"aspectMode", "fill"},
        {"fovDegrees", 35.0},
        {"aspectRatio", 1600.0 / 900.0}}},
      {"metrics",
       {{"hasWindow", true},
        {"hasRenderMetrics", true},
        {"hasPresentRect", true},
        {"hasSwapchain", true},
        {"dpiScale", 2.0},
        {"logicalClientSize", {{"width", 800}, {"height", 450}}},
        {"drawableClientSize", {{"width", 1600}, {"height", 900}}},
        {"renderOutputSize", {{"width", 1600}, {"height", 900}}},
        {"swapchainSize", {{"width", 1600}, {"height", 900}}},
        {"presentRect", {{"x", 0}, {"y", 0}, {"width", 1600}, {"height", 900}}}}},
      {"model",
       {{"objectId", 4242},
        {"guid", "8a3f6c1e-2b7d-4e90-a1c5-93d2f0b6e4a7"},
        {"path", "/Users/designer/Projects/atrium.skp"}}},
      {"info", {{"title", "atrium"}, {"units", "mm"}, {"entities", 1834}, {"materials", 27}}},
  };
}

Json hostState(const Json& scenario, const Json& behaviour) {
  Json host = healthyHost();
  // A merge patch drops members set to null and replaces arrays whole, so a patch to `checks` must
  // list each target it wants kept. The run's patch comes second and overrides the scenario's.
  if (scenario.contains("host")) host.merge_patch(scenario["host"]);
  if (behaviour.contains("host")) host.merge_patch(behaviour["host"]);
  return host;
}

Json rendererState(const Json& scenario, const Json& behaviour) {
  Json renderer = healthyRenderer();
  if (scenario.contains("renderer")) renderer.merge_patch(scenario["renderer"]);
  if (behaviour.contains("renderer")) renderer.merge_patch(behaviour["renderer"]);
  return renderer;
}

}  // namespace d5sim
