#pragma once

#include "job_files.h"
#include "json_value.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tavisk {

// The step of the task flow a worker is in; the documents and the log carry its name.
enum class Phase { Preflight, ReadonlySnapshot, BeforeClick, WaitingClick, AfterClick };

// "preflight", "readonly_snapshot", "before_click", "waiting_click" or "after_click".
[[nodiscard]] std::string phaseName(Phase phase);

// The one object of a worker run: what the query steps share, and the numbered CLI calls.
class Worker {
 public:
  // Creates the worker after the launch checks: the host must be the worker's parent and the CLI a
  // canonical executable path.
  Worker(const std::string& cli, JobFiles files, std::int32_t hostPid);

  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  [[nodiscard]] const std::string& cli() const { return cli_; }
  [[nodiscard]] const JobFiles& files() const { return files_; }
  [[nodiscard]] std::int32_t hostPid() const { return hostPid_; }
  // Number of CLI calls begun so far.
  [[nodiscard]] int sequence() const;

  // One CLI run; doctor and execute runs are bound to the host with "--host-pid". The answer is kept
  // as "%03d-result.json", and the error stream, when not empty, as "%03d-stderr.json".
  Json call(std::vector<std::string> arguments);

  // Up to three calls at once; answers in the order of the lists, or the first list's error after
  // all calls have ended.
  std::vector<Json> parallel(const std::vector<std::vector<std::string>>& argumentLists);

  // State of the query steps, read and written on the main thread only (never while `parallel`
  // runs, except `queryDeadline`, which then stays fixed).
  std::optional<std::string> hostId;
  Json timings = Json::array();
  Phase phase = Phase::Preflight;
  Json viewportReads = Json::array();
  std::optional<double> queryDeadline;
  std::optional<Json> version;
  std::optional<Json> doctor;
  double checkedAt = 0;
  std::string identity;
  std::set<std::string> types;
  // Operations (encoded) -> (workflow file name in the job directory, plan answer).
  std::map<std::string, std::pair<std::string, Json>> plans;

 private:
  const std::string cli_;
  const JobFiles files_;
  const std::int32_t hostPid_;
  mutable std::mutex lock_;
  int sequence_ = 0;
};

// The name of a call's numbered file: the number zero-padded to at least three digits, then the suffix.
std::string callFileName(int number, const char* suffix);

// The most calls `parallel` runs at once.
inline constexpr std::size_t kMaxParallelCalls = 3;

}  // namespace tavisk
