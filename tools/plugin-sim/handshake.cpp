/*
 * Runs one request to its end: it starts the worker, at once or when a picker asks for it, writes
 * the plug-in's files and gathers timeline and timings in a Report. One single-threaded loop
 * publishes what is due, scans the directory, reads the picker, reaps the children and sleeps
 * until something wakes it. A worker's file or a picker's line raises a cue, which waits in due_
 * for its delay until a later pass publishes the file. Children are stopped with SIGTERM first and
 * SIGKILL after a grace time, and the loop ends only when those that were started have been
 * reaped.
 */
#include "handshake.h"

#include "job_dir.h"
#include "picker_side.h"
#include "plugin_files.h"
#include "worker_process.h"
#include "base/directory_watch.h"
#include "base/system_error.h"
#include "platform/clock.h"
#include "platform/uuid.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <memory>
#include <poll.h>
#include <set>
#include <stdexcept>
#include <unistd.h>

namespace pluginsim {

namespace {

// The fallback cadence: the directory watch wakes us at once, this only bounds a missed wake-up.
constexpr double kPollSeconds = 0.04;
// Counted from the SIGTERM: a child told to stop at 10 s gets SIGKILL from 15 s on.
constexpr double kKillGraceSeconds = 5;
constexpr std::size_t kWorkerFileLimit = 4 * 1024 * 1024;
constexpr std::size_t kStderrLimit = 65536;

// The handler only sets this flag; loop() reads it on each pass and does the stopping outside the
// signal context.
volatile sig_atomic_t interrupted = 0;

void onInterrupt(int) { interrupted = 1; }

// The member as text, or the fallback when it is missing or not a string.
std::string textOf(const Json& object, const char* key, const std::string& fallback) {
  // The object must really be a JSON object, as value() throws on any other type.
  const Json value = object.value(key, Json());
  return value.is_string() ? value.get<std::string>() : fallback;
}

// Serves one run() only, since the flags and times below are never reset. It keeps a reference to
// the Programs, which must outlive it.
class Request {
 public:
  Request(const Options& options, const Programs& programs)
      : options_(options), programs_(programs), picking_(!options.picker.empty()),
        directory_(options.tmpdir, options.keep ? Keep::Yes : Keep::No) {
    report_.kind = options.kind;
    report_.mode = options.mode;
    report_.request = options.request.empty() ? freshRequestId() : options.request;
    report_.directory = directory_.path();
    report_.kept = options.keep;
    report_.picking = picking_;
    report_.workerless = picking_ && options.noWorker;
  }

  Report run() {
    // The zero point of the timeline: now() and each event's time are seconds since this moment.
    start_ = platform::uptimeSeconds();
    report_.startUptime = start_;
    // Without a watch the loop keeps its fallback cadence.
    try {
      // Moved into watch_ only after add() succeeded, so a failure leaves watch_ empty and the
      // sleep goes by its time limit alone.
      base::DirectoryWatch watch;
      watch.add(directory_.path(), base::Change::Created | base::Change::MovedIn | base::Change::Closed);
      watch_.emplace(std::move(watch));
    } catch (const base::SystemError&) {
    }
    if (picking_) {
      // The worker waits for the user: it starts on the picker's "activate".
      if (!startPicker()) return report_;
      // With a picker the time limit also covers the user's part, as it runs from the picker's
      // start and not from the worker's.
      deadline_ = now() + options_.timeoutSeconds;
      loop();
      return report_;
    }
    if (!startWorker()) return report_;
    deadline_ = launched_ + options_.timeoutSeconds;
    loop();
    return report_;
  }

 private:
  bool startWorker() {
    // Set even if the launch then fails, so a second "activate" does not try again. launched_
    // stays negative in that case, and workerRunning() stays false.
    workerStarted_ = true;
    const FilePlan& task = plan(PluginFile::Task);
    // Without a delay the task is in place before the worker runs, so the worker can read it at
    // once. A delayed or omitted task goes through cue() after the launch, and its delay counts
    // from there.
    if (task.fault != Fault::Omit && task.delaySeconds == 0) publish(PluginFile::Task);
    if (!launch()) return false;
    if (task.delaySeconds > 0 || task.fault == Fault::Omit) cue(PluginFile::Task);
    if (options_.sigtermAt == Phase::Launch) stop("SIGTERM", "at launch");
    return true;
  }

  bool startPicker() {
    PickerOptions pickerOptions;
    pickerOptions.program = options_.picker;
    pickerOptions.ownerPath = options_.ownerPath;
    pickerOptions.diagnostics = options_.diagnostics;
    pickerOptions.answers =
        AnswerOptions{options_.clientSize, options_.notice, options_.focusReturn, options_.undoScope, options_.noWorker};
    picker_ = std::make_unique<PickerSide>(options_.tmpdir, options_.keep ? Keep::Yes : Keep::No, pickerOptions);
    report_.pickerDirectory = picker_->directory();
    const std::string error = picker_->start();
    if (!error.empty()) {
      event("picker not started", "plugin-sim", {{"picker", options_.picker}, {"error", error}});
      return false;
    }
    event("picker started", "plugin-sim",
          {{"pid", picker_->process().pid()}, {"config", picker_->configPath()}, {"nonce", picker_->nonce()}});
    return true;
  }

  const FilePlan& plan(PluginFile file) const { return options_.files[static_cast<std::size_t>(file)]; }
  double now() const { return platform::uptimeSeconds() - start_; }

  void event(std::string what, std::string actor, Json fields = Json::object()) {
    record({now(), std::move(what), std::move(actor), std::move(fields)});
  }

  void record(Event entry) {
    report_.events.push_back(std::move(entry));
    if (!options_.follow) return;
    const Event& last = report_.events.back();
    // Without the replace handler dump() throws on text that is not valid UTF-8, such as an odd
    // byte in a path or a picker's line.
    const std::string line = options_.output == Output::JsonDocument
                                 ? eventJson(last).dump(-1, ' ', false, Json::error_handler_t::replace)
                                 : renderEvent(last);
    std::printf("%s\n", line.c_str());
    // Flushed line by line, so that a reader at the other end of a pipe can follow the run while
    // it happens.
    std::fflush(stdout);
  }

  void publish(PluginFile file) {
    const std::string name = fileName(file);
    // Marked before the write, so that scan() does not take our own file for one of the worker's.
    seen_.insert(name);
    try {
      Json fields = publishPluginFile(directory_, file, plan(file).fault, options_, report_.request);
      event(name, "plug-in", std::move(fields));
    } catch (const std::exception& error) {
      // A failed write ends here: no publish time is kept, so the timings based on it stay empty,
      // and a SIGTERM planned for after this file is not sent.
      event(name, "plugin-sim", {{"error", error.what()}});
      return;
    }
    if (file == PluginFile::Begin) beginPublished_ = now();
    if (file == PluginFile::Click) clickPublished_ = now();
    if (file == PluginFile::Begin && options_.sigtermAt == Phase::Begin) stop("SIGTERM", "after begin.json");
    if (file == PluginFile::Click && options_.sigtermAt == Phase::Click) stop("SIGTERM", "after click.json");
  }

  // The cue for one of our files has come: publish it now, later, or never.
  void cue(PluginFile file) {
    // After a stop nothing more is queued; stop() has already emptied what was waiting.
    if (stopping_) return;
    if (plan(file).fault == Fault::Omit) {
      event(fileName(file), "plug-in", {{"fault", "omit"}, {"written", false}});
      return;
    }
    // A delay of 0 is due at once but is still written by publishDue() on the next pass, not from
    // inside the scan that raised the cue.
    due_.push_back({file, now() + plan(file).delaySeconds});
  }

  bool launch() {
    // The worker gets the process id of its host, which is ours unless the options name another to
    // try out a mismatch.
    const std::string hostPid = options_.hostPid.value_or(std::to_string(::getpid()));
    // The worker reads these by position: mode, CLI, directory, request id and host pid follow the
    // program's own path.
    const std::vector<std::string> arguments = {programs_.worker, options_.mode, programs_.cli, directory_.path(),
                                                report_.request, hostPid};
    const std::string error = worker_.start(arguments);
    if (!error.empty()) {
      event("worker not started", "plugin-sim", {{"worker", programs_.worker}, {"error", error}});
      return false;
    }
    // From here on launched_ is not negative, which is what makes workerRunning() true until the
    // exit is reaped.
    launched_ = now();
    const std::string shown = Json(arguments).dump(-1, ' ', false, Json::error_handler_t::replace);
    event("worker started", "plugin-sim", {{"pid", worker_.pid()}, {"arguments", shown}});
    return true;
  }

  void stop(const std::string& what, const std::string& why) {
    // Only the first reason to stop counts, so repeated calls from the loop neither signal again
    // nor add events. stopping_ also keeps a later "activate" from starting a worker.
    if (stopping_) return;
    stopping_ = true;
    due_.clear();
    worker_.signal(SIGTERM);
    if (!workerKillAt_) workerKillAt_ = now() + kKillGraceSeconds;
    Json fields = {{"when", why}};
    if (picking_) fields["to"] = "worker";
    event(what, "plugin-sim", fields);
  }

  void stopPicker(const std::string& why) {
    if (!picker_ || pickerStopping_ || pickerReaped_) return;
    pickerStopping_ = true;
    picker_->process().signal(SIGTERM);
    pickerKillAt_ = now() + kKillGraceSeconds;
    event("SIGTERM", "plugin-sim", {{"to", "picker"}, {"when", why}});
  }

  bool workerRunning() const { return workerStarted_ && launched_ >= 0 && !workerReaped_; }

  // With a picker the run lasts until the picker is gone, and a worker matters only if one was
  // launched; no "activate" may ever come.
  bool finished() const {
    if (!picking_) return workerReaped_;
    return pickerReaped_ && !workerRunning();
  }

  void loop() {
    while (true) {
      publishDue();
      scan();
      if (picking_) readPicker();
      if (!workerReaped_ && reaped()) workerEnded();
      if (picking_ && !pickerReaped_) reapPicker();
      if (finished()) break;
      // The flag stays set, so this is reached on every later pass; the guards in both stop
      // methods make the repeats harmless.
      if (interrupted) {
        stopWorkerIfRunning("plugin-sim interrupted");
        stopPicker("plugin-sim interrupted");
      }
      // timedOut lets this happen once and also takes the deadline out of the wait below, where a
      // past deadline would leave no time to sleep.
      if (!report_.timedOut && now() >= deadline_) {
        report_.timedOut = true;
        stopWorkerIfRunning("timeout");
        stopPicker("timeout");
      }
      // A capture that is still open holds the picker back even when the linger is over. With the
      // pick over at 12 s and a linger of 2 s, the picker is stopped from 14 s on.
      if (picking_ && pickOverAt_ && !pickerReaped_ && picker_->answers().openCapture().empty() &&
          now() >= *pickOverAt_ + options_.lingerSeconds) {
        stopPicker("the pick is over");
      }
      escalate();
      // The nearest moment wins: a file due in 0.01 s shortens the 0.04 s to 0.01 s. One already
      // past gives a negative value, which becomes 0 at the sleep.
      double wait = kPollSeconds;
      for (const auto& entry : due_) wait = std::min(wait, entry.second - now());
      if (!report_.timedOut) wait = std::min(wait, deadline_ - now());
      if (workerKillAt_ && !workerKilled_) wait = std::min(wait, *workerKillAt_ - now());
      if (pickerKillAt_ && !pickerKilled_) wait = std::min(wait, *pickerKillAt_ - now());
      sleepUntilWoken(std::max(wait, 0.0));
    }
    // Picks up files that came between the last scan and the exit. Without a picker it is also
    // what records "worker exited", which reaped() left pending, so it has to follow the loop.
    scan();
    worker_.drainStderr(report_.workerStderr, kStderrLimit);
    if (picker_) picker_->process().drainStderr(report_.pickerStderr, kStderrLimit);
    // Each timing needs both of its ends: launched at 0.02 s and a result seen at 0.52 s give 0.5
    // s, while a run without result.json gives no value.
    report_.launchToResult = resultSeen_ && launched_ >= 0 ? std::optional<double>(*resultSeen_ - launched_) : std::nullopt;
    if (beginPublished_ && snapshotSeen_) report_.beginToSnapshot = *snapshotSeen_ - *beginPublished_;
    if (clickPublished_ && resultSeen_) report_.clickToResult = *resultSeen_ - *clickPublished_;
  }

  void stopWorkerIfRunning(const std::string& why) {
    if (workerRunning()) stop("SIGTERM", why);
  }

  // A child that outlives its SIGTERM by the grace time gets SIGKILL.
  void escalate() {
    if (workerKillAt_ && !workerKilled_ && !workerReaped_ && now() >= *workerKillAt_) {
      worker_.signal(SIGKILL);
      workerKilled_ = true;
      event("SIGKILL", "plugin-sim", picking_ ? Json{{"to", "worker"}, {"when", "still running after SIGTERM"}}
                                              : Json{{"when", "still running after SIGTERM"}});
    }
    if (pickerKillAt_ && !pickerKilled_ && !pickerReaped_ && now() >= *pickerKillAt_) {
      picker_->process().signal(SIGKILL);
      pickerKilled_ = true;
      event("SIGKILL", "plugin-sim", {{"to", "picker"}, {"when", "still running after SIGTERM"}});
    }
  }

  void workerEnded() {
    workerReaped_ = true;
    if (picking_) scan();  // the worker's last files and its exit come first on the timeline
    // The pick is over from the worker's exit as the timeline shows it, so a linger counts from there.
    pickOverAt_ = now();
    if (!picking_) return;
    control(picker_->answers().onWorkerEnded());
  }

  void reapPicker() {
    const std::optional<WorkerExit> exit = picker_->process().tryReap();
    if (!exit) return;
    readPicker();  // its last lines come before its exit
    pickerReaped_ = true;
    report_.pickerExitStatus = exit->status;
    report_.pickerExitSignal = exit->signal;
    Json fields = Json::object();
    if (exit->status) fields["status"] = *exit->status;
    if (exit->signal) fields["signal"] = *exit->signal;
    event("picker exited", "plugin-sim", fields);
    // Without the picker nobody can click; a worker still waiting for the click is not needed.
    if (report_.pickerClick.is_null()) stopWorkerIfRunning("the picker ended");
  }

  // A write is placed where the picker could first have read it, not where we got round to noting
  // it; a write that failed has no such moment.
  void control(const Json& written) {
    if (written.empty()) return;
    // Publish times are plain uptimes, so the start is taken off: 105.3 with a start of 100 lands
    // at 5.3 s on the timeline.
    const double at = written.contains("error") ? now() : picker_->controlPublishedAt() - start_;
    record({at, "control", "plug-in", written});
  }

  // The picker's lines on the timeline, the control file's answers beside them, and what they ask
  // of the worker's side.
  void readPicker() {
    for (Answer& answer : picker_->readLines()) {
      const Json& line = answer.event;
      Json fields = Json::object();
      // The kind becomes the event's name; nonce and uptime would only repeat themselves on every
      // line.
      for (const auto& [key, value] : line.items()) {
        if (key != "kind" && key != "nonce" && key != "uptime") fields[key] = value;
      }
      if (answer.foreign) fields["nonce"] = "foreign";
      const std::string what = line.contains("unparsable") ? "unparsable line" : textOf(line, "kind", "?");
      // Stamped when it was read. Lines read together share that time, so a control write answering
      // the first of them lies after the next on the clock although it is listed before it.
      record({answer.receivedAt - start_, what, "picker", fields});
      control(answer.written);
      // A foreign line appears on the timeline, but its close must not end the pick.
      if (what == "capture_closed" && !answer.foreign) {
        report_.captureReason = textOf(line, "reason", "");
        // Without a worker no exit will mark the end of the pick, so the first close does, and the
        // linger counts from it.
        if (options_.noWorker && !pickOverAt_) pickOverAt_ = now();
      }
      const RoadSteps& steps = answer.steps;
      // A repeated "activate" finds workerStarted_ set and starts nothing.
      if (steps.startWorker && !workerStarted_ && !stopping_ && !options_.noWorker) {
        if (!startWorker()) stopPicker("the worker could not be started");
      }
      if (steps.beginCapture) {
        pickerBegun_ = true;
        cueBeginWhenDue();
      }
      if (steps.click) {
        // Has to be set before the cue, because publish() hands options_ to the writing of
        // click.json. A second click that arrives before that file is written takes the first
        // one's place.
        options_.click = *steps.click;
        report_.pickerClick = *steps.click;
        cueClickWhenDue();
      }
      if (steps.stopWorker) stopWorkerIfRunning("the capture closed without a click");
    }
  }

  // begin.json follows both the worker's warm-up and the picker's "begin".
  void cueBeginWhenDue() {
    // Called from both sides, when the worker is warm and when the picker begins; whichever comes
    // last gets through. beginCued_ keeps later begins from queuing the file again.
    if (!picking_ || beginCued_ || !warmReady_ || !pickerBegun_) return;
    beginCued_ = true;
    cue(PluginFile::Begin);
  }

  // click.json follows both the anchor and the picker's click.
  void cueClickWhenDue() {
    // A click made before the anchor is kept in the report and cued when snapshot.json is seen;
    // otherwise the click itself raises the cue.
    if (!picking_ || clickCued_ || !snapshotSeen_ || report_.pickerClick.is_null()) return;
    clickCued_ = true;
    cue(PluginFile::Click);
  }

  void publishDue() {
    const auto ready = [this](const auto& entry) { return entry.second <= now(); };
    while (true) {
      const auto next = std::find_if(due_.begin(), due_.end(), ready);
      if (next == due_.end()) return;
      const PluginFile file = next->first;
      // Erased before publishing and searched for afresh each time, because publish() can call
      // stop(), which clears due_ and would leave an iterator into it invalid.
      due_.erase(next);
      publish(file);
    }
  }

  // poll() passes over entries with a negative descriptor, so an absent watch or picker needs no
  // case of its own. The time is rounded up to whole milliseconds: 0.0002 s becomes 1 ms, as 0
  // would return at once and spin.
  void sleepUntilWoken(double seconds) {
    WorkerProcess* picker = picker_ && !pickerReaped_ ? &picker_->process() : nullptr;
    pollfd fds[6] = {{watch_ ? watch_->descriptor() : -1, POLLIN, 0},
                     {worker_.exitDescriptor(), POLLIN, 0},
                     {worker_.stderrDescriptor(), POLLIN, 0},
                     {picker ? picker->stdoutDescriptor() : -1, POLLIN, 0},
                     {picker ? picker->exitDescriptor() : -1, POLLIN, 0},
                     {picker ? picker->stderrDescriptor() : -1, POLLIN, 0}};
    ::poll(fds, 6, static_cast<int>(std::ceil(seconds * 1000)));
    // The pipes are emptied while the children run, since a child blocks when it writes to a full
    // one. The picker's standard output only wakes us here; readPicker() reads it.
    if (picker && (fds[5].revents & (POLLIN | POLLHUP))) picker->drainStderr(report_.pickerStderr, kStderrLimit);
    if (watch_ && (fds[0].revents & POLLIN)) watch_->drain();
    if (fds[2].revents & (POLLIN | POLLHUP)) worker_.drainStderr(report_.workerStderr, kStderrLimit);
  }

  // Reaps the worker when it has ended; true once it has.
  bool reaped() {
    const std::optional<WorkerExit> exit = worker_.tryReap();
    if (!exit) return false;
    report_.exitStatus = exit->status;
    report_.exitSignal = exit->signal;
    Json fields = Json::object();
    if (exit->status) fields["status"] = *exit->status;
    if (exit->signal) fields["signal"] = *exit->signal;
    // Held back instead of recorded, so that the next scan() can list the worker's last files
    // ahead of its exit.
    pendingExit_ = std::move(fields);
    return true;
  }

  // Notes every new name in the directory; the worker's files are read and cue our answers.
  void scan() {
    std::vector<std::string> fresh;
    if (DIR* dir = ::opendir(directory_.path().c_str())) {
      while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // Names with a leading dot are skipped: "." and ".." as well as files still being written
        // under a hidden temporary name.
        if (name.empty() || name[0] == '.' || seen_.count(name) != 0) continue;
        fresh.push_back(name);
      }
      ::closedir(dir);
    }
    // "result.json" is the worker's last file; keep it last when several arrive together.
    std::sort(fresh.begin(), fresh.end(), [](const std::string& a, const std::string& b) {
      // false sorts before true, so "snapshot.json" comes before "result.json" although the
      // alphabet has them the other way round. The other names stay alphabetical.
      return std::make_pair(a == "result.json", a) < std::make_pair(b == "result.json", b);
    });
    for (const std::string& name : fresh) noteWorkerFile(name);
    if (pendingExit_) {
      event("worker exited", "plugin-sim", *pendingExit_);
      pendingExit_.reset();
    }
  }

  void noteWorkerFile(const std::string& name) {
    // Each name is noted once; a file replaced later under the same name is not read again.
    seen_.insert(name);
    const double seen = now();
    const auto text = directory_.readRegular(name, kWorkerFileLimit);
    // Parsed without exceptions: bad JSON gives a discarded value, which is shown as "not JSON"
    // and kept out of the report's result.
    Json document = text ? Json::parse(*text, nullptr, false) : Json();
    Json fields = !text ? Json{{"content", "not a readable regular file"}}
                  : document.is_discarded() ? Json{{"content", "not JSON"}}
                  : keyFields(name, document, report_.request);
    if (name == "result.json" && text && !document.is_discarded()) report_.result = document;
    record({seen, name, "worker", fields});
    if (name == "warm-ready.json") {
      // Stopping comes before the cue, which then does nothing, so begin.json is not written after
      // this SIGTERM. The branch for snapshot.json keeps the same order for click.json.
      if (options_.sigtermAt == Phase::WarmReady) stop("SIGTERM", "after warm-ready.json");
      warmReady_ = true;
      if (picking_) cueBeginWhenDue();
      else cue(PluginFile::Begin);
    } else if (name == "snapshot.json") {
      snapshotSeen_ = seen;
      if (options_.sigtermAt == Phase::Snapshot) stop("SIGTERM", "after snapshot.json");
      if (picking_) {
        // Only a document that parsed is passed on as the anchor, while the click's cue needs no
        // more than the file's arrival.
        if (text && !document.is_discarded()) control(picker_->answers().onAnchor(document));
        cueClickWhenDue();
      } else {
        cue(PluginFile::Click);
      }
    } else if (name == "result.json") {
      resultSeen_ = seen;
    }
  }

  Options options_;  // a copy: the picker's click replaces the default click
  const Programs& programs_;
  const bool picking_;
  JobDirectory directory_;
  Report report_;
  std::unique_ptr<PickerSide> picker_;
  double start_ = 0;
  double launched_ = -1;  // negative until the worker runs
  double deadline_ = 0;
  bool workerStarted_ = false;
  bool workerReaped_ = false;
  std::optional<double> pickOverAt_;  // the worker ended, or without one the first capture closed
  std::optional<double> workerKillAt_, pickerKillAt_;
  bool workerKilled_ = false, pickerKilled_ = false;
  bool pickerStopping_ = false, pickerReaped_ = false;
  bool warmReady_ = false, pickerBegun_ = false, beginCued_ = false, clickCued_ = false;
  WorkerProcess worker_;
  std::optional<base::DirectoryWatch> watch_;
  bool stopping_ = false;
  std::set<std::string> seen_;
  // The files still to be written, each with its due time in seconds of now().
  std::vector<std::pair<PluginFile, double>> due_;
  std::optional<Json> pendingExit_;
  std::optional<double> beginPublished_, clickPublished_, snapshotSeen_, resultSeen_;
};

}  // namespace

// A UUID's 36 characters lose their four hyphens, which leaves 32 in lower case: "A1-B2" would
// become "a1b2". The cast is there because tolower() is undefined for negative char values.
std::string freshRequestId() {
  std::string id;
  for (char c : platform::uuidText()) {
    if (c != '-') id.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return id;
}

Report runRequest(const Options& options, const Programs& programs) {
  // Cleared first, so that an interrupt during an earlier run does not stop this one at once.
  interrupted = 0;
  struct sigaction action {};
  action.sa_handler = onInterrupt;  // no SA_RESTART: the wait wakes at once
  sigemptyset(&action.sa_mask);
  struct sigaction oldTerm {}, oldInt {};
  ::sigaction(SIGTERM, &action, &oldTerm);
  ::sigaction(SIGINT, &action, &oldInt);
  Report report;
  try {
    // Lives inside the try block, so it is destroyed before the old signal handlers come back, on
    // a normal return as well as on an exception.
    Request request(options, programs);
    report = request.run();
  } catch (...) {
    ::sigaction(SIGTERM, &oldTerm, nullptr);
    ::sigaction(SIGINT, &oldInt, nullptr);
    throw;
  }
  ::sigaction(SIGTERM, &oldTerm, nullptr);
  ::sigaction(SIGINT, &oldInt, nullptr);
  return report;
}

}  // namespace pluginsim
