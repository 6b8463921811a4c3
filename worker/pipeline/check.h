#pragma once

#include "json_value.h"
#include "operations.h"

namespace tavisk {

class Worker;

// An execute answer must have run exactly `plan` (the "plan" object of the accepted plan answer)
// read-only, completed every operation and reported each requested id once.
void examineExecution(const Json& answer, const Json& plan, const Json::array_t& operations);

// One complete read-only query: validation, host preflight, accepted plan, execution and its
// verification. Returns the preflight result with "ok", "stage", "plan" and "execution" added.
// Every call that passes validation leaves a timing record in the worker, however it ends.
Json check(Worker& worker, const Json& value = defaultOperations());

}  // namespace tavisk
