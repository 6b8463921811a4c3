#pragma once

#include "json_value.h"

#include <string>

namespace tavisk {

class Worker;

// How long the host preflight stays valid after its stamp.
inline constexpr double kPreflightSeconds = 120.0;
// The interface targets that must all respond.
inline constexpr const char* kInterfaceTargets[] = {"su", "su-lite", "lite"};

// The answer itself when its "ok" is true; otherwise (missing, false or not a boolean) fails with
// "CLI check rejected".
const Json& success(const Json& answer);

// "inode:size:seconds:nanoseconds" of the file (links followed); fails with "CLI disappeared".
std::string cliFingerprint(const std::string& path);

// What a doctor answer tells about the host, once it has been found ready.
struct HostReport {
  double hostPid = 0;
  std::string hostId;
};

// Readiness of all three interfaces and the host binding, in that order; fails with the fixed
// messages of each (or an accessor's) and returns the host and contract the answer names.
HostReport examineDoctor(const Json& doctor, int hostPid);

// A help answer must describe `type` as a supported, read-only, runtime operation of the contract
// `digest`.
void examineHelp(const Json& answer, const std::string& type, const Json& digest);

// Proves the host ready, bound to the launching SketchUp, unchanged and able to run every type of
// `operations` read-only, from the cache while it holds; returns {cli, version, doctor, readOnly}.
Json prepare(Worker& worker, const Json::array_t& operations);

}  // namespace tavisk
