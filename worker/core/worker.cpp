/*
 * Launches CLI commands for one worker and keeps a numbered record of their answers. The
 * constructor ties the worker to its parent process, and a host-bound command compares that parent
 * again just before it runs. The parallel path runs the ordinary call on one thread per list, so
 * both share the locked counter and the numbered files. Each thread's answer or error lands in a
 * slot of its own, and the slots are read once the threads are joined.
 */
#include "worker.h"

#include "cli_runner.h"
#include "failure.h"
#include "process_state.h"
#include "scope_guard.h"

#include <cstdio>
#include <exception>
#include <thread>
#include <unistd.h>

namespace tavisk {

std::string callFileName(int number, const char* suffix) {
  char name[64];
  std::snprintf(name, sizeof name, "%03d%s", number, suffix);
  return name;
}

std::string phaseName(Phase phase) {
  switch (phase) {
    case Phase::Preflight:
      return "preflight";
    case Phase::ReadonlySnapshot:
      return "readonly_snapshot";
    case Phase::BeforeClick:
      return "before_click";
    case Phase::WaitingClick:
      return "waiting_click";
    case Phase::AfterClick:
      return "after_click";
  }
  return "preflight";
}

// Looks at the leading words alone, so "execute" without "workflow" before it is not bound, and a
// lone "workflow" is caught by the size test.
static bool isHostBound(const std::vector<std::string>& arguments) {
  if (!arguments.empty() && arguments[0] == "doctor") return true;
  return arguments.size() >= 2 && arguments[0] == "workflow" && arguments[1] == "execute";
}

Worker::Worker(const std::string& cli, JobFiles files, std::int32_t hostPid)
    : cli_(cli), files_(std::move(files)), hostPid_(hostPid) {
  need(hostPid_ >= 2 && hostPid_ == getppid(), "Query host does not match launching SketchUp");
  need(cli_.starts_with("/"), "CLI must be canonical executable");
  // A symlink or a "/./" in the path resolves to another string and is refused here.
  need(canonical(cli_) == cli_, "CLI must be canonical executable");
  need(access(cli_.c_str(), X_OK) == 0, "CLI must be canonical executable");
}

int Worker::sequence() const {
  const std::lock_guard guard(lock_);
  return sequence_;
}

Json Worker::call(std::vector<std::string> arguments) {
  int number = 0;
  {
    const std::lock_guard guard(lock_);
    // The number is taken before anything can fail, so a refused or failed call leaves a gap in
    // the files.
    number = ++sequence_;
  }
  if (isHostBound(arguments)) {
    // A worker whose SketchUp went away has been handed to another parent.
    const pid_t parent = getppid();
    need(parent == hostPid_, "Launching SketchUp exited");
    arguments.insert(arguments.begin(), {"--host-pid", std::to_string(parent)});
  }
  CLIResult result = runCLI(cli_, arguments, queryDeadline);
  files_.write(callFileName(number, "-result.json"), result.json, resultLimit);
  if (!result.standardError.empty()) {
    const Json errors{{"stderr", utf8Lossy(result.standardError)}};
    files_.write(callFileName(number, "-stderr.json"), errors, resultLimit);
  }
  return std::move(result.json);
}

std::vector<Json> Worker::parallel(const std::vector<std::vector<std::string>>& argumentLists) {
  need(argumentLists.size() <= kMaxParallelCalls, "Too many concurrent checks");
  struct Slot {
    Json answer;
    std::exception_ptr error;
  };
  std::vector<Slot> slots(argumentLists.size());
  std::mutex slotsLock;
  std::vector<std::thread> tasks;
  {
    // Every started call runs to its end before the slots are read, also when a thread cannot be
    // started and the loop ends by throwing.
    const ScopeGuard joinAll([&] {
      for (std::thread& task : tasks) task.join();
    });
    for (std::size_t i = 0; i < argumentLists.size(); ++i) {
      tasks.emplace_back([&, i] {
        Slot outcome;
        try {
          outcome.answer = call(argumentLists[i]);
        } catch (...) {
          outcome.error = std::current_exception();
        }
        const std::lock_guard guard(slotsLock);
        slots[i] = std::move(outcome);
      });
    }
  }

  std::vector<Json> answers;
  answers.reserve(slots.size());
  for (Slot& slot : slots) {
    // Slots follow the order of the lists, so the first failing list wins even if a later one
    // failed sooner; answers gathered so far are dropped.
    if (slot.error) std::rethrow_exception(slot.error);
    answers.push_back(std::move(slot.answer));
  }
  return answers;
}

}  // namespace tavisk
