/*
 * Builds the JSON that answers one invocation from the host and renderer objects the caller passes
 * in. healthyAnswer picks a builder by the invocation's kind; the workflow verbs first load the
 * operations from the file, and plan and execute then walk that same array. Nothing is kept
 * between calls, so two answers agree only because they are computed from the same inputs. A
 * refusal is an ordinary answer with "ok" false, not an exception.
 */
#include "answers.h"

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <unistd.h>

namespace d5sim {

namespace {

// Only help consults this set. Plan and execute take an operation of any type and report it as
// readOnly.
const std::set<std::string> kReadTypes = {
    "lite.camera.read.state", "lite.viewport.read.metrics", "su.model.info.read", "su.model.raytest",
    "su.face.read",           "su.entity.find",             "su.material.read"};

Json refusal(const std::string& error) { return Json{{"ok", false}, {"error", error}}; }

// The host must hold contractDigest: operator[] on a const Json object needs the key to exist.
Json contractSet(const Json& host) { return Json{{"digest", host["contractDigest"]}}; }

// The operations of a workflow file, or null when the file is not a version 1.0 workflow.
Json workflowOperations(const std::string& path) {
  std::ifstream in(path);
  if (!in) return nullptr;
  std::stringstream text;
  text << in.rdbuf();
  // With exceptions off, malformed text parses to a discarded value, which is no object and so
  // ends as null below.
  const Json workflow = Json::parse(text.str(), nullptr, false);
  // A missing version reads as null and the number 1.0 is not the string "1.0", so both are turned
  // down.
  if (!workflow.is_object() || workflow.value("workflowVersion", Json()) != "1.0") return nullptr;
  const Json operations = workflow.value("operations", Json());
  if (!operations.is_array()) return nullptr;
  // The builders read "id" and "type" without looking again, so one operation lacking either
  // rejects the whole file. An empty array passes.
  for (const Json& op : operations) {
    if (!op.is_object() || !op.contains("id") || !op.contains("type")) return nullptr;
  }
  return operations;
}

Json version(const Json& host) {
  return Json{{"ok", true}, {"product", "D5 Render CLI (d5-sim)"}, {"version", host["version"]},
              {"contractSet", contractSet(host)}};
}

Json doctor(const Invocation& invocation, const Json& host) {
  // Bound to the SketchUp process named by --host-pid unless the scenario names another.
  Json hostPid = host.contains("hostPid") ? host["hostPid"] : Json(invocation.hostPid >= 0 ? invocation.hostPid : getppid());
  // One check that fails or has no "ok" turns this false; an empty list leaves it true. The outer
  // "ok" stays true either way.
  bool online = true;
  for (const Json& check : host["checks"]) online = online && check.value("ok", false) == true;
  return Json{{"ok", true},
              {"online",
               {{"ok", online},
                {"checks", host["checks"]},
                {"host", {{"hostPid", hostPid}, {"hostId", host["hostId"]}}}}},
              {"contractSet", contractSet(host)}};
}

Json help(const Invocation& invocation, const Json& host) {
  if (kReadTypes.count(invocation.operationType) == 0) return refusal("unknown operation type");
  return Json{{"ok", true},
              {"operation",
               {{"type", invocation.operationType},
                {"status", "supported"},
                {"risk", "readOnly"},
                {"executableHint", "runtime"}}},
              {"contractSet", contractSet(host)}};
}

Json plan(const Json& operations, const Json& host) {
  Json segments = Json::array();
  for (const Json& op : operations) {
    Json segment{{"id", op["id"]}, {"type", op["type"]}, {"risk", "readOnly"}};
    // Copied only when present, so a segment has the key exactly when its operation does.
    if (op.contains("dependsOn")) segment["dependsOn"] = op["dependsOn"];
    segments.push_back(segment);
  }
  return Json{{"ok", true},
              {"plan",
               {{"segments", segments},
                {"risk", {{"overall", "readOnly"}}},
                {"contractSetDigest", host["contractDigest"]},
                {"planDigest", planDigest(operations)}}}};
}

// A read-back object carrying the renderer's `key` as its value, or no value when it has none.
Json readBack(const Json& renderer, const char* key) {
  // Only an absent key gives the empty object; a key that holds null would give a null value.
  if (!renderer.contains(key)) return Json::object();
  return Json{{"value", renderer[key]}};
}

// One operation's record and its segment result, read from the renderer.
Json segmentResult(const Json& op, const Json& renderer) {
  // The loader checks that "type" exists, not that it is a string. Any other kind of value becomes
  // "" here, since get would throw, and falls to the last branch.
  const std::string type = op["type"].is_string() ? op["type"].get<std::string>() : "";
  Json record{{"opId", op["id"]}, {"type", op["type"]}, {"success", true}};
  Json result = Json::object();
  // A member the scenario removed from the renderer is left out of the answer, as a renderer that
  // reports nothing for it would.
  if (type == "lite.camera.read.state") {
    record["readBack"] = readBack(renderer, "camera");
  } else if (type == "lite.viewport.read.metrics") {
    record["readBack"] = readBack(renderer, "metrics");
  } else if (type == "su.model.info.read") {
    if (renderer.contains("info")) record["model"] = renderer["info"];
    Json context = Json::object();
    // A read leaves the model as it was, so one value serves as both states. Without a model the
    // context stays an empty object, not null.
    if (renderer.contains("model")) context = {{"initial", renderer["model"]}, {"final", renderer["model"]}};
    result["metadata"] = {{"modelContext", context}};
  } else {
    record["value"] = Json::object();
  }
  result["operations"] = Json::array({record});
  return result;
}

Json execute(const Json& operations, const Json& host, const Json& renderer) {
  Json segments = Json::array();
  for (const Json& op : operations) {
    segments.push_back(Json{{"id", op["id"]}, {"status", "completed"}, {"result", segmentResult(op, renderer)}});
  }
  // The digest is worked out again from the operations, so it equals the one plan gave as long as
  // the file's operations are unchanged.
  return Json{{"ok", true},
              {"execution",
               {{"ok", true},
                {"plan",
                 {{"planDigest", planDigest(operations)},
                  {"contractSetDigest", host["contractDigest"]},
                  {"risk", {{"overall", "readOnly"}}}}},
                {"segments", segments}}}};
}

}  // namespace

std::string planDigest(const Json& operations) {
  // FNV-1a over the canonical text: stable across runs, different for different operations.
  std::uint64_t hash = 1469598103934665603ull;
  // Hashing the dump rather than the file's bytes makes whitespace irrelevant, while the order of
  // the operations counts. The bytes are taken unsigned: a signed 0xC3 would widen to a negative
  // number and flip the upper bits of the hash too.
  for (const unsigned char c : operations.dump()) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  char text[32];
  // Zero padding keeps the length fixed: 5 characters, 16 digits and the terminator make 22 of the
  // 32 bytes.
  std::snprintf(text, sizeof text, "plan-%016llx", static_cast<unsigned long long>(hash));
  return text;
}

Json healthyAnswer(const Invocation& invocation, const Json& host, const Json& renderer) {
  if (invocation.kind == "version") return version(host);
  if (invocation.kind == "doctor") return doctor(invocation, host);
  if (invocation.kind == "help") return help(invocation, host);
  if (invocation.kind == "validate" || invocation.kind == "plan" || invocation.kind == "execute") {
    const Json operations = workflowOperations(invocation.file);
    // Null alone means failure; an empty operation list goes on and yields an empty plan or
    // execution.
    if (operations.is_null()) return refusal("workflow file unreadable or invalid");
    if (invocation.kind == "validate") return Json{{"ok", true}, {"valid", true}};
    if (invocation.kind == "plan") return plan(operations, host);
    return execute(operations, host, renderer);
  }
  return refusal("unknown command");
}

}  // namespace d5sim
