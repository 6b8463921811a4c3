#pragma once

#include "json_value.h"

#include <string>
#include <utility>

namespace tavisk {

class Worker;

// Most operations one query may hold.
inline constexpr std::size_t kMaxOperations = 12;

// The list unchanged when it holds 1 to 12 well-formed, allowlisted read operations with distinct
// ids; otherwise fails with the first fault found, in list order.
Json::array_t validate(const Json& value);

// Whether the text matches ^[a-z][A-Za-z0-9_]{0,63}$.
bool isOperationId(const std::string& text);

// A plan answer must be read-only, of the contract `digest` (absent allowed), and hold exactly one
// segment of the same type, read-only, with the same dependencies, for every operation.
void examinePlan(const Json& answer, const Json::array_t& operations, const Json* digest);

// (workflow file path, plan answer) for validated operations: from the cache, or written as a new
// workflow file that the CLI validates and plans and that is then compared with the request. The
// path is where the job directory is at the time of the call.
std::pair<std::string, Json> planned(Worker& worker, const Json::array_t& operations, const Json& preflight);

// Prepares the host and the plan of the default operations ahead of the user's click.
void prewarm(Worker& worker);

}  // namespace tavisk
