#include "task_flows.h"

#include "diagnostics.h"
#include "failure.h"
#include "job_files.h"
#include "plans.h"
#include "process_state.h"
#include "snapshot.h"
#include "stability.h"
#include "worker.h"

namespace tavisk {

namespace {

enum class TaskKind { Snapshot, CaptureHost, WarmHost };

TaskKind readTaskKind(const JobFiles& files) {
  const Json task = files.read("task.json", inputLimit);
  object(task);
  const std::string& kind = string(member(task, "kind"));
  if (kind == "snapshot") return TaskKind::Snapshot;
  if (kind == "capture_host") return TaskKind::CaptureHost;
  if (kind == "warm_host") return TaskKind::WarmHost;
  throw Failure("Unsupported task kind");
}

// Preflight and plan of the default operations ahead of the click, so that the capture's queries
// find both caches warm; then the plug-in's go-ahead for this very request.
void warmUp(Worker& worker, const std::string& request, const TaskWaits& waits) {
  const JobFiles& files = worker.files();
  prewarm(worker);
  files.write("warm-ready.json", Json{{"ok", true}, {"request", request}}, resultLimit);
  waitFile(files, "begin.json", waits.beginSeconds);
  const Json begin = files.read("begin.json", kBeginLimit);
  object(begin);
  need(equal(member(begin, "request"), Json(request)), "Begin request mismatch");
}

// The click the plug-in reports for this request, passed on untouched.
Json readClick(const JobFiles& files, const std::string& request, const TaskWaits& waits) {
  waitFile(files, "click.json", waits.clickSeconds);
  const Json click = files.read("click.json", inputLimit);
  object(click);
  need(equal(member(click, "request"), Json(request)), "Click request mismatch");
  const Json* point = member(click, "click");
  object(point);
  return *point;
}

// The anchor before the click, the click, and a second ready look that must match the anchor.
Json capture(Worker& worker, const std::string& request, const TaskWaits& waits) {
  const JobFiles& files = worker.files();
  const Json anchor = readySnapshot(worker, nullptr);
  files.write("snapshot.json",
              Json{{"ok", true},
                   {"snapshot", anchor},
                   {"request", request},
                   {"timings", worker.timings},
                   {"queryDiagnostics", diagnostics(worker, "ready")}},
              resultLimit);

  worker.phase = Phase::WaitingClick;
  Json click = readClick(files, request, waits);

  worker.phase = Phase::AfterClick;
  Json after = readySnapshot(worker, &anchor);
  return Json{{"ok", true}, {"snapshot", std::move(after)}, {"click", std::move(click)}, {"hostHit", true}};
}

}  // namespace

Json runTaskMode(Worker& worker, const std::string& request, const TaskWaits& waits) {
  worker.phase = Phase::Preflight;
  const TaskKind kind = readTaskKind(worker.files());
  if (kind == TaskKind::WarmHost) warmUp(worker, request, waits);

  if (kind == TaskKind::Snapshot) {
    worker.phase = Phase::ReadonlySnapshot;
    return Json{{"ok", true}, {"snapshot", snapshot(worker)}};
  }
  worker.phase = Phase::BeforeClick;
  return capture(worker, request, waits);
}

}  // namespace tavisk
