/*
 * Runs one read-only query from the raw request to a verified execution answer. check validates
 * the list, gets the host report from prepare and an accepted plan from planned, executes the
 * workflow file and hands the answer, with that plan, to examineExecution. A mismatch in a step
 * throws and ends the query, so the result gains "ok" and "stage" after the last comparison has
 * passed.
 */
#include "check.h"

#include "answer_access.h"
#include "failure.h"
#include "plans.h"
#include "preflight.h"
#include "worker.h"

#include <algorithm>
#include <string>
#include <vector>

namespace tavisk {

namespace {

// Sorting makes the comparison ignore order but keep duplicates: camera, camera, model still
// differs from camera, model, viewport.
std::vector<std::string> sortedIds(const Json::array_t& owners) {
  std::vector<std::string> ids;
  ids.reserve(owners.size());
  for (const Json& owner : owners) ids.push_back(string(member(owner, "id")));
  std::sort(ids.begin(), ids.end());
  return ids;
}

// Appends the timing record when the query ends, by return or by throw.
class TimingRecord {
 public:
  TimingRecord(Worker& worker, const Json::array_t& operations) : worker_(worker), start_(monotonic()) {
    // The dereference needs a "type" in every operation, which validate has established before
    // check creates the record.
    for (const Json& operation : operations) types_.push_back(*member(operation, "type"));
  }
  ~TimingRecord() {
    // A destructor is noexcept by default, so an exception leaving this one would terminate the
    // process.
    try {
      worker_.timings.push_back(Json{{"operations", std::move(types_)}, {"seconds", monotonic() - start_}});
    } catch (...) {
      // Only an exhausted allocator gets here; the query's own outcome matters more than its timing.
    }
  }
  // A copy would append a second record for the same query.
  TimingRecord(const TimingRecord&) = delete;
  TimingRecord& operator=(const TimingRecord&) = delete;

 private:
  Worker& worker_;
  const double start_;
  Json types_ = Json::array();
};

}  // namespace

void examineExecution(const Json& answer, const Json& plan, const Json::array_t& operations) {
  const Json& execution = objectMember(answer, "execution");
  const Json::array_t& segments = objectsMember(execution, "segments");
  const Json& executed = objectMember(execution, "plan");

  const bool samePlan = equal(member(executed, "planDigest"), member(plan, "planDigest")) &&
                        equal(member(executed, "contractSetDigest"), member(plan, "contractSetDigest"));
  need(samePlan, "Runtime plan/contract changed");
  const Json& risk = objectMember(executed, "risk");
  need(equal(member(risk, "overall"), Json("readOnly")), "Runtime plan/contract changed");

  need(boolean(member(execution, "ok")) == true && segments.size() == operations.size(),
       "Incomplete runtime result");
  need(sortedIds(segments) == sortedIds(operations), "Runtime operation identity mismatch");
  for (const Json& segment : segments) {
    need(equal(member(segment, "status"), Json("completed")), "Runtime query incomplete");
  }
}

Json check(Worker& worker, const Json& value) {
  const Json::array_t operations = validate(value);
  const TimingRecord timing(worker, operations);

  Json result = prepare(worker, operations);
  auto [path, planAnswer] = planned(worker, operations, result);
  const Json& plan = objectMember(planAnswer, "plan");

  Json answer = worker.call({"workflow", "execute", "--file", path, "--timeout-ms", "5000", "--json", "--details"});
  success(answer);
  examineExecution(answer, plan, operations);

  result["ok"] = true;
  result["stage"] = "snapshot";
  // plan refers into planAnswer, so this move has to wait until examineExecution has finished with
  // it.
  result["plan"] = std::move(planAnswer);
  result["execution"] = std::move(answer);
  return result;
}

}  // namespace tavisk
