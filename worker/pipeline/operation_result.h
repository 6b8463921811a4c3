#pragma once

#include "json_value.h"

#include <string>
#include <utility>

namespace tavisk {

// The result of one requested operation in a check result: (operation record, segment result),
// both copied unchanged. Demands exactly one completed segment and exactly one record for the id,
// and a record that does not report failure ("su." records must report success explicitly).
std::pair<Json, Json> operation(const Json& result, const std::string& id);

}  // namespace tavisk
