/*
 * Picks one operation's record out of a check result by walking down to its segment and then to
 * the record inside, failing at the first mismatch.
 */
#include "operation_result.h"

#include "answer_access.h"
#include "failure.h"

namespace tavisk {

std::pair<Json, Json> operation(const Json& result, const std::string& id) {
  need(boolean(member(result, "ok")) == true, "Query incomplete");
  // check stores the whole execute answer under "execution", and that answer has an "execution"
  // object of its own, hence two steps.
  const Json& outer = objectMember(result, "execution");
  const Json& execution = objectMember(outer, "execution");
  const Json::array_t& segments = objectsMember(execution, "segments");

  const Json wanted(id);
  const Json* segment = nullptr;
  int count = 0;
  for (const Json& candidate : segments) {
    if (!equal(member(candidate, "id"), &wanted)) continue;
    segment = &candidate;
    ++count;
  }
  need(count == 1, "Segment identity mismatch");
  need(equal(member(*segment, "status"), Json("completed")), "Segment identity mismatch");

  const Json& segmentResult = objectMember(*segment, "result");
  const Json::array_t& records = objectsMember(segmentResult, "operations");
  need(records.size() == 1, "Operation identity mismatch");
  const Json& record = records.front();
  const Json* recordId = member(record, "opId");
  if (recordId == nullptr) recordId = member(record, "id");
  need(equal(recordId, &wanted), "Operation identity mismatch");

  // flag is empty when "success" is missing or not a boolean. Empty differs from false, so such a
  // record passes here, and the check below then refuses it if its type starts with "su.".
  const std::optional<bool> flag = boolean(member(record, "success"));
  need(flag != false, "Operation failed");
  const Json* type = member(record, "type");
  const bool suType = type != nullptr && type->is_string() && type->get_ref<const std::string&>().starts_with("su.");
  need(!suType || flag == true, "Operation failed");
  return {record, segmentResult};
}

}  // namespace tavisk
