/*
 * Establishes that the CLI and its host can serve a query, and caches what it learns in the
 * worker. prepare drops that cache when the CLI file has changed or the stamp is too old, asks for
 * version and doctor if they are missing, then asks for help on types not yet known. examineDoctor
 * and examineHelp judge the answers and throw on a mismatch. The returned doctor carries the
 * contract digest that planned compares plans with.
 */
#include "preflight.h"

#include "answer_access.h"
#include "failure.h"
#include "process_state.h"
#include "worker.h"

#include <set>
#include <sys/stat.h>
#include <vector>

namespace tavisk {

const Json& success(const Json& answer) {
  need(boolean(member(answer, "ok")) == true, "CLI check rejected");
  return answer;
}

// Works from file metadata and does not read the content. The nanoseconds can tell apart two
// copies made within one second, even if the inode number is reused.
std::string cliFingerprint(const std::string& path) {
  struct stat status {};
  need(stat(path.c_str(), &status) == 0, "CLI disappeared");
  std::string text = std::to_string(static_cast<unsigned long long>(status.st_ino));
  text.append(":").append(std::to_string(static_cast<long long>(status.st_size)));
  text.append(":").append(std::to_string(static_cast<long long>(status.st_mtim.tv_sec)));
  text.append(":").append(std::to_string(static_cast<long long>(status.st_mtim.tv_nsec)));
  return text;
}

static bool responds(const Json::array_t& checks, const char* target) {
  for (const Json& check : checks) {
    if (equal(member(check, "target"), Json(target)) && boolean(member(check, "ok")) == true &&
        equal(member(check, "status"), Json("responsive"))) {
      return true;
    }
  }
  return false;
}

HostReport examineDoctor(const Json& doctor, int hostPid) {
  const Json& online = objectMember(doctor, "online");
  const Json::array_t& checks = objectsMember(online, "checks");

  bool ready = boolean(member(doctor, "ok")) == true && boolean(member(online, "ok")) == true;
  for (const char* target : kInterfaceTargets) ready = ready && responds(checks, target);
  need(ready, "D5 interfaces are not all responsive");

  const Json& host = objectMember(online, "host");
  HostReport report;
  report.hostPid = number(member(host, "hostPid"));
  report.hostId = string(member(host, "hostId"));
  // An int converts to double exactly, so this equality needs no tolerance.
  need(report.hostPid == static_cast<double>(hostPid) && !report.hostId.empty(),
       "D5 returned a different SketchUp host");
  return report;
}

void examineHelp(const Json& answer, const std::string& type, const Json& digest) {
  success(answer);
  const Json& operation = objectMember(answer, "operation");
  const bool described = equal(member(operation, "type"), Json(type)) &&
                         equal(member(operation, "status"), Json("supported")) &&
                         equal(member(operation, "risk"), Json("readOnly")) &&
                         equal(member(operation, "executableHint"), Json("runtime"));
  need(described, "CLI capability/contract changed");
  const Json& contractSet = objectMember(answer, "contractSet");
  need(equal(member(contractSet, "digest"), &digest), "CLI capability/contract changed");
}

// Forgets everything learnt about the host except its pinned identity.
static void reset(Worker& worker, const std::string& fingerprint) {
  worker.version.reset();
  worker.doctor.reset();
  worker.types.clear();
  worker.plans.clear();
  worker.identity = fingerprint;
}

static std::vector<std::string> helpArguments(const std::string& type) {
  return {"help", "operation", type, "--json"};
}

Json prepare(Worker& worker, const Json::array_t& operations) {
  const std::string fingerprint = cliFingerprint(worker.cli());
  // The limit itself counts as expired: at 120.0 seconds the cache is rebuilt, at 119.5 it still
  // holds.
  if (fingerprint != worker.identity || monotonic() - worker.checkedAt >= kPreflightSeconds) {
    reset(worker, fingerprint);
  }

  if (!worker.version.has_value() || !worker.doctor.has_value()) {
    std::vector<Json> answers = worker.parallel(
        {{"--version", "--json"}, {"doctor", "--online", "--target", "all", "--timeout-ms", "5000", "--json"}});
    // Throws before anything is stored, so after a refused version the next call asks for both
    // answers again. The doctor is stored unjudged; examineDoctor below judges it on each call
    // that gets there.
    success(answers[0]);
    worker.version = std::move(answers[0]);
    worker.doctor = std::move(answers[1]);
  }
  const Json& doctor = *worker.doctor;

  const HostReport host = examineDoctor(doctor, worker.hostPid());
  if (worker.hostId.has_value() && *worker.hostId != host.hostId) throw Failure("D5 host identity changed");
  // The first accepted host id is pinned; reset leaves it alone, so a rebuilt cache must still
  // name the same host.
  if (!worker.hostId.has_value()) worker.hostId = host.hostId;
  const Json* digestValue = member(objectMember(doctor, "contractSet"), "digest");
  string(digestValue);
  const Json& digest = *digestValue;

  // reset empties types, so a rebuilt cache gets its new stamp here. A doctor that fails above
  // throws before this line and leaves the old stamp in place.
  if (worker.checkedAt == 0 || worker.types.empty()) worker.checkedAt = monotonic();

  std::set<std::string> needed;
  for (const Json& operation : operations) {
    const std::string& type = string(member(operation, "type"));
    if (worker.types.count(type) == 0) needed.insert(type);
  }
  const std::vector<std::string> ordered(needed.begin(), needed.end());
  // With groups of three, four new types make two rounds: indexes 0 to 2, then index 3 alone.
  for (std::size_t first = 0; first < ordered.size(); first += kMaxParallelCalls) {
    const std::size_t end = std::min(first + kMaxParallelCalls, ordered.size());
    std::vector<std::vector<std::string>> runs;
    for (std::size_t i = first; i < end; ++i) runs.push_back(helpArguments(ordered[i]));
    const std::vector<Json> answers = worker.parallel(runs);
    for (std::size_t i = first; i < end; ++i) examineHelp(answers[i - first], ordered[i], digest);
    // Types are remembered once their whole group has passed; a failure keeps earlier groups and
    // repeats this one.
    worker.types.insert(ordered.begin() + static_cast<std::ptrdiff_t>(first),
                        ordered.begin() + static_cast<std::ptrdiff_t>(end));
  }

  return Json{{"cli", worker.cli()}, {"version", *worker.version}, {"doctor", doctor}, {"readOnly", true}};
}

}  // namespace tavisk
