#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace d5sim {

using Json = nlohmann::json;

// What one invocation is asked to do, from the command line.
struct Invocation {
  std::string kind;               // version, doctor, help, validate, plan, execute or unknown
  std::vector<std::string> args;  // the arguments after the program name
  long hostPid = -1;              // the value after a leading "--host-pid", -1 without one
  std::string operationType;      // for help
  std::string file;               // for validate, plan and execute
};

Invocation parseInvocation(const std::vector<std::string>& args);

// The behaviour of one run: the scenario's entry for its kind, then every "<kind>#<n>+" entry with
// n <= call, then the entry for "<kind>#<call>", each laid over the one before: objects merge member
// by member, anything else replaces, and a null is kept (so that a "merge" patch can still remove a
// member of the answer). Empty when the scenario says nothing about the run.
Json behaviourFor(const Json& scenario, const std::string& kind, int call);

// The healthy host and renderer with the scenario's and the run's patches applied.
Json hostState(const Json& scenario, const Json& behaviour);
Json rendererState(const Json& scenario, const Json& behaviour);

}  // namespace d5sim
