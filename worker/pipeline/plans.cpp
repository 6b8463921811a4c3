/*
 * Checks a requested operation list and turns it into a workflow file with a plan that matches it.
 * planned expects a list that validate has accepted and looks it up in worker.plans. On a miss it
 * writes the file, has the CLI validate and plan it, and lets examinePlan compare the answer with
 * the request. A plan is cached after that comparison, so a refused one is asked for again next
 * time.
 */
#include "plans.h"

#include "answer_access.h"
#include "failure.h"
#include "operations.h"
#include "platform/uuid.h"
#include "preflight.h"
#include "process_state.h"
#include "worker.h"

#include <algorithm>
#include <set>
#include <vector>

namespace tavisk {

namespace {

const std::set<std::string, std::less<>> kOperationFields = {"id", "type", "target", "params", "dependsOn"};

bool isLower(char c) { return c >= 'a' && c <= 'z'; }
bool isIdCharacter(char c) {
  return isLower(c) || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The dependency ids of an operation or segment, sorted; an absent member counts as none.
std::vector<std::string> dependencies(const Json& owner) {
  std::vector<std::string> ids;
  const Json* value = member(owner, "dependsOn");
  if (value == nullptr) return ids;
  for (const Json& id : array(value)) ids.push_back(string(id));
  std::sort(ids.begin(), ids.end());
  return ids;
}

}  // namespace

bool isOperationId(const std::string& text) {
  if (text.empty() || text.size() > 64 || !isLower(text[0])) return false;
  return std::all_of(text.begin() + 1, text.end(), isIdCharacter);
}

Json::array_t validate(const Json& value) {
  const Json::array_t& operations = array(&value);
  // Comes before the count check, so a list with a non-object entry fails for that entry even when
  // it is also too long.
  for (const Json& operation : operations) object(operation);
  need(!operations.empty() && operations.size() <= kMaxOperations, "Expected 1-12 read operations");
  need(encodeJson(value).size() <= inputLimit, "Operations oversized");

  std::set<std::string> seen;
  for (const Json& operation : operations) {
    for (const auto& [name, unused] : operation.items()) {
      need(kOperationFields.count(name) != 0, "Unknown operation field");
    }
    const std::string& id = string(member(operation, "id"));
    const std::string& type = string(member(operation, "type"));
    // The id enters seen after its form has been accepted; insert reports false in second when the
    // same id came earlier.
    need(isOperationId(id) && seen.insert(id).second, "Invalid/duplicate operation id");
    need(allowedTypes().count(type) != 0, "Operation not read-only allowlisted");
    object(member(operation, "target"));
    if (const Json* params = member(operation, "params")) object(params);
    if (const Json* depends = member(operation, "dependsOn")) {
      for (const Json& entry : array(depends)) string(entry);
    }
  }
  return operations;
}

void examinePlan(const Json& answer, const Json::array_t& operations, const Json* digest) {
  const Json& plan = objectMember(answer, "plan");
  const Json::array_t& segments = objectsMember(plan, "segments");
  const Json& risk = objectMember(plan, "risk");
  const bool matches = equal(member(risk, "overall"), Json("readOnly")) &&
                       equal(member(plan, "contractSetDigest"), digest) && segments.size() == operations.size();
  need(matches, "Read-only plan mismatch");

  for (const Json& operation : operations) {
    const Json* found = nullptr;
    int count = 0;
    for (const Json& segment : segments) {
      if (!equal(member(segment, "id"), member(operation, "id"))) continue;
      found = &segment;
      ++count;
    }
    // Segment and operation counts are equal and the request's ids are distinct, so one match for
    // each operation leaves no segment over. The segments camera, camera, model pass the count of
    // three but fail here with two matches for camera.
    need(count == 1, "Plan operation identity mismatch");
    need(equal(member(*found, "type"), member(operation, "type")) &&
             equal(member(*found, "risk"), Json("readOnly")),
         "Plan operation risk mismatch");
    need(dependencies(*found) == dependencies(operation), "Plan dependencies changed");
  }
}

std::pair<std::string, Json> planned(Worker& worker, const Json::array_t& operations, const Json& preflight) {
  // The encoding sorts member names, so requests that differ just in member order share a key. The
  // order of the list stays part of it, so swapped operations get a plan of their own.
  const std::string key = encodeJson(Json(operations));
  // The cache keeps the file's name: its path is taken at each use, where the job directory is then.
  if (const auto cached = worker.plans.find(key); cached != worker.plans.end()) {
    return {worker.files().path(cached->second.first), cached->second.second};
  }

  const Json& doctor = objectMember(preflight, "doctor");
  const Json* digest = member(objectMember(doctor, "contractSet"), "digest");

  std::string name = "workflow-";
  name.append(platform::uuidText()).append(".json");
  worker.files().write(name, Json{{"workflowVersion", "1.0"}, {"operations", operations}}, inputLimit);
  const std::string path = worker.files().path(name);

  success(worker.call({"workflow", "validate", "--file", path, "--json"}));
  Json answer = worker.call({"workflow", "plan", "--file", path, "--json"});
  success(answer);
  examinePlan(answer, operations, digest);

  auto stored = worker.plans.emplace(key, std::make_pair(name, std::move(answer)));
  // answer has been moved into the map, so the returned copy is taken from the stored entry.
  return {path, stored.first->second.second};
}

// The return values are dropped because the effect lies in the worker: version, doctor, known
// types and the cached plan stay there for the next check. No timing is recorded.
void prewarm(Worker& worker) {
  const Json::array_t& operations = array(defaultOperations());
  const Json preflight = prepare(worker, operations);
  planned(worker, operations, preflight);
}

}  // namespace tavisk
