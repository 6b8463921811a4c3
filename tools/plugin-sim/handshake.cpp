#include "handshake.h"

#include "job_dir.h"
#include "plugin_files.h"
#include "worker_process.h"
#include "platform/clock.h"
#include "platform/uuid.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <dirent.h>
#include <poll.h>
#include <set>
#include <stdexcept>
#include <sys/inotify.h>
#include <unistd.h>

namespace pluginsim {

namespace {

// The fallback cadence: the directory watch wakes us at once, this only bounds a missed wake-up.
constexpr double kPollSeconds = 0.04;
constexpr double kKillGraceSeconds = 5;
constexpr std::size_t kWorkerFileLimit = 4 * 1024 * 1024;
constexpr std::size_t kStderrLimit = 65536;

volatile sig_atomic_t interrupted = 0;

void onInterrupt(int) { interrupted = 1; }

class Request {
 public:
  Request(const Options& options, const Programs& programs)
      : options_(options), programs_(programs),
        directory_(options.tmpdir, options.keep ? Keep::Yes : Keep::No) {
    report_.kind = options.kind;
    report_.mode = options.mode;
    report_.request = options.request.empty() ? freshRequestId() : options.request;
    report_.directory = directory_.path();
    report_.kept = options.keep;
  }

  ~Request() {
    if (watch_ >= 0) ::close(watch_);
  }

  Report run() {
    start_ = platform::uptimeSeconds();
    watch_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch_ >= 0 &&
        ::inotify_add_watch(watch_, directory_.path().c_str(), IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
      ::close(watch_);
      watch_ = -1;
    }
    const FilePlan& task = plan(PluginFile::Task);
    if (task.fault != Fault::Omit && task.delaySeconds == 0) publish(PluginFile::Task);
    if (!launch()) return report_;
    if (task.delaySeconds > 0 || task.fault == Fault::Omit) cue(PluginFile::Task);
    if (options_.sigtermAt == Phase::Launch) stop("SIGTERM", "at launch");
    loop();
    return report_;
  }

 private:
  const FilePlan& plan(PluginFile file) const { return options_.files[static_cast<std::size_t>(file)]; }
  double now() const { return platform::uptimeSeconds() - start_; }

  void event(std::string what, std::string actor, Json fields = Json::object()) {
    report_.events.push_back({now(), std::move(what), std::move(actor), std::move(fields)});
  }

  void publish(PluginFile file) {
    const std::string name = fileName(file);
    seen_.insert(name);
    try {
      Json fields = publishPluginFile(directory_, file, plan(file).fault, options_, report_.request);
      event(name, "plug-in", std::move(fields));
    } catch (const std::exception& error) {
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
    if (stopping_) return;
    if (plan(file).fault == Fault::Omit) {
      event(fileName(file), "plug-in", {{"fault", "omit"}, {"written", false}});
      return;
    }
    due_.push_back({file, now() + plan(file).delaySeconds});
  }

  bool launch() {
    const std::string hostPid = options_.hostPid.value_or(std::to_string(::getpid()));
    const std::vector<std::string> arguments = {programs_.worker, options_.mode, programs_.cli, directory_.path(),
                                                report_.request, hostPid};
    const std::string error = worker_.start(arguments);
    if (!error.empty()) {
      event("worker not started", "plugin-sim", {{"worker", programs_.worker}, {"error", error}});
      return false;
    }
    launched_ = now();
    const std::string shown = Json(arguments).dump(-1, ' ', false, Json::error_handler_t::replace);
    event("worker started", "plugin-sim", {{"pid", worker_.pid()}, {"arguments", shown}});
    return true;
  }

  void stop(const std::string& what, const std::string& why) {
    stopping_ = true;
    due_.clear();
    worker_.signal(SIGTERM);
    event(what, "plugin-sim", {{"when", why}});
  }

  void loop() {
    const double deadline = launched_ + options_.timeoutSeconds;
    std::optional<double> killAt;  // set once the timeout has sent SIGTERM
    bool killed = false;
    while (true) {
      publishDue();
      scan();
      if (reaped()) break;
      if (interrupted && !stopping_) stop("SIGTERM", "plugin-sim interrupted");
      if (!killAt && now() >= deadline) {
        report_.timedOut = true;
        stop("SIGTERM", "timeout");
        killAt = now() + kKillGraceSeconds;
      }
      if (killAt && !killed && now() >= *killAt) {
        worker_.signal(SIGKILL);
        killed = true;
        event("SIGKILL", "plugin-sim", {{"when", "still running after SIGTERM"}});
      }
      double wait = kPollSeconds;
      for (const auto& entry : due_) wait = std::min(wait, entry.second - now());
      if (!killAt) wait = std::min(wait, deadline - now());
      if (killAt && !killed) wait = std::min(wait, *killAt - now());
      sleepUntilWoken(std::max(wait, 0.0));
    }
    scan();
    worker_.drainStderr(report_.workerStderr, kStderrLimit);
    report_.launchToResult = resultSeen_ ? std::optional<double>(*resultSeen_ - launched_) : std::nullopt;
    if (beginPublished_ && snapshotSeen_) report_.beginToSnapshot = *snapshotSeen_ - *beginPublished_;
    if (clickPublished_ && resultSeen_) report_.clickToResult = *resultSeen_ - *clickPublished_;
  }

  void publishDue() {
    const auto ready = [this](const auto& entry) { return entry.second <= now(); };
    while (true) {
      const auto next = std::find_if(due_.begin(), due_.end(), ready);
      if (next == due_.end()) return;
      const PluginFile file = next->first;
      due_.erase(next);
      publish(file);
    }
  }

  void sleepUntilWoken(double seconds) {
    pollfd fds[3] = {{watch_, POLLIN, 0}, {worker_.exitDescriptor(), POLLIN, 0}, {worker_.stderrDescriptor(), POLLIN, 0}};
    ::poll(fds, 3, static_cast<int>(std::ceil(seconds * 1000)));
    if (watch_ >= 0 && (fds[0].revents & POLLIN)) {
      char buffer[4096];
      while (::read(watch_, buffer, sizeof buffer) > 0) {
      }
    }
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
    pendingExit_ = std::move(fields);
    return true;
  }

  // Notes every new name in the directory; the worker's files are read and cue our answers.
  void scan() {
    std::vector<std::string> fresh;
    if (DIR* dir = ::opendir(directory_.path().c_str())) {
      while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.empty() || name[0] == '.' || seen_.count(name) != 0) continue;
        fresh.push_back(name);
      }
      ::closedir(dir);
    }
    // "result.json" is the worker's last file; keep it last when several arrive together.
    std::sort(fresh.begin(), fresh.end(), [](const std::string& a, const std::string& b) {
      return std::make_pair(a == "result.json", a) < std::make_pair(b == "result.json", b);
    });
    for (const std::string& name : fresh) noteWorkerFile(name);
    if (pendingExit_) {
      event("worker exited", "plugin-sim", *pendingExit_);
      pendingExit_.reset();
    }
  }

  void noteWorkerFile(const std::string& name) {
    seen_.insert(name);
    const double seen = now();
    const auto text = directory_.readRegular(name, kWorkerFileLimit);
    Json document = text ? Json::parse(*text, nullptr, false) : Json();
    Json fields = !text ? Json{{"content", "not a readable regular file"}}
                  : document.is_discarded() ? Json{{"content", "not JSON"}}
                  : keyFields(name, document, report_.request);
    if (name == "result.json" && text && !document.is_discarded()) report_.result = document;
    report_.events.push_back({seen, name, "worker", fields});
    if (name == "warm-ready.json") {
      if (options_.sigtermAt == Phase::WarmReady) stop("SIGTERM", "after warm-ready.json");
      cue(PluginFile::Begin);
    } else if (name == "snapshot.json") {
      snapshotSeen_ = seen;
      if (options_.sigtermAt == Phase::Snapshot) stop("SIGTERM", "after snapshot.json");
      cue(PluginFile::Click);
    } else if (name == "result.json") {
      resultSeen_ = seen;
    }
  }

  const Options& options_;
  const Programs& programs_;
  JobDirectory directory_;
  Report report_;
  double start_ = 0;
  double launched_ = 0;
  WorkerProcess worker_;
  int watch_ = -1;
  bool stopping_ = false;
  std::set<std::string> seen_;
  std::vector<std::pair<PluginFile, double>> due_;
  std::optional<Json> pendingExit_;
  std::optional<double> beginPublished_, clickPublished_, snapshotSeen_, resultSeen_;
};

}  // namespace

std::string freshRequestId() {
  std::string id;
  for (char c : platform::uuidText()) {
    if (c != '-') id.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return id;
}

Report runRequest(const Options& options, const Programs& programs) {
  interrupted = 0;
  struct sigaction action {};
  action.sa_handler = onInterrupt;  // no SA_RESTART: the wait wakes at once
  sigemptyset(&action.sa_mask);
  struct sigaction oldTerm {}, oldInt {};
  ::sigaction(SIGTERM, &action, &oldTerm);
  ::sigaction(SIGINT, &action, &oldInt);
  Report report;
  try {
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
