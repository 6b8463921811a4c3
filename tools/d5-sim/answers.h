#pragma once

#include "scenario.h"

namespace d5sim {

// The healthy answer to one invocation, given the host and renderer it should describe. A run the
// tool cannot serve (an unreadable workflow file, an unknown command) answers "ok" false.
Json healthyAnswer(const Invocation& invocation, const Json& host, const Json& renderer);

// A stable digest of a workflow's operations, so that plan and execute agree on it.
std::string planDigest(const Json& operations);

}  // namespace d5sim
