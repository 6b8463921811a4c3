// A stand-in worker for plugin-sim's tests: it plays only the worker's side of the task handshake
// (warm-ready.json, begin.json, snapshot.json, click.json, result.json), reads the plug-in's files
// with the same strictness as the real worker, and can be told through its environment to fail,
// hang or take its time:
//   FAKE_WORKER_FAIL=warm|anchor|after   fail at that step
//   FAKE_WORKER_HANG=warm|anchor|after   ignore SIGTERM and never finish from that step on
//   FAKE_WORKER_WAIT=SECONDS             how long to wait for begin.json and click.json
//   FAKE_WORKER_STEP_MS=N                how long each snapshot takes (stop signals are seen meanwhile)
//   FAKE_WORKER_STDERR=TEXT              a line to write to standard error first
#include "base/atomic_publish.h"
#include "base/bounded_read.h"
#include "base/system_error.h"

#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <time.h>
#include <unistd.h>

using Json = nlohmann::json;

namespace {

volatile sig_atomic_t stopped = 0;
std::string root;
std::string request;

void onStop(int) { stopped = 1; }

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

double monotonic() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void sleepMs(long ms) {
  timespec pause{ms / 1000, (ms % 1000) * 1000000};
  nanosleep(&pause, nullptr);
}

void publish(const std::string& name, const Json& value) {
  std::optional<base::PendingFile> file;
  try {
    file.emplace(root, ".fake-" + name, 0666);
  } catch (const base::SystemError&) {
    throw std::runtime_error("Cannot create output");
  }
  try {
    file->write(value.dump());
    file->close();
  } catch (const base::SystemError&) {
    throw std::runtime_error("Output write failed");
  }
  try {
    file->publish(name);
  } catch (const base::SystemError&) {
    throw std::runtime_error("Output publish failed");
  }
}

Json readInput(const std::string& name, std::size_t limit) {
  std::string text;
  try {
    text = base::readRegularFile(root + "/" + name,
                                 base::ReadRules{limit, base::FinalLink::Refuse, base::Owner::CurrentUser});
  } catch (const base::ReadError& error) {
    throw std::runtime_error(error.fault() == base::ReadFault::Open ? "Cannot open task input"
                                                                     : "Task input invalid or oversized");
  }
  return Json::parse(text);  // a parse error propagates, as in the real worker
}

void waitFile(const std::string& name, double seconds) {
  const double deadline = monotonic() + seconds;
  while (true) {
    if (stopped) throw std::runtime_error("Cancelled");
    if (access((root + "/" + name).c_str(), F_OK) == 0) return;
    if (monotonic() >= deadline) throw std::runtime_error("Timed out waiting for " + name);
    sleepMs(5);
  }
}

// One step of the flow: where the environment can make it fail, hang or take its time.
void step(const std::string& name) {
  if (env("FAKE_WORKER_HANG") == name) {
    signal(SIGTERM, SIG_IGN);
    while (true) sleepMs(1000);
  }
  const long ms = std::atol(env("FAKE_WORKER_STEP_MS").c_str());
  for (long waited = 0; waited < ms && !stopped; waited += 5) sleepMs(5);
  if (stopped) throw std::runtime_error("Cancelled");
  if (env("FAKE_WORKER_FAIL") == name) throw std::runtime_error("fake failure at " + name);
}

Json requireObject(const Json& value) {
  if (!value.is_object()) throw std::runtime_error("Invalid object");
  return value;
}

Json run(int argc, char** argv) {
  Json launch = {{"argv", Json::array()}, {"ppid", getppid()}};
  for (int i = 0; i < argc; ++i) launch["argv"].push_back(argv[i]);
  if (std::to_string(getppid()) != argv[5]) throw std::runtime_error("Host is not the parent");
  const double wait = env("FAKE_WORKER_WAIT").empty() ? 0 : std::atof(env("FAKE_WORKER_WAIT").c_str());
  const Json task = requireObject(readInput("task.json", 65536));
  if (!task.contains("kind") || !task["kind"].is_string()) throw std::runtime_error("Invalid string");
  const std::string kind = task["kind"];
  if (kind != "warm_host" && kind != "capture_host" && kind != "snapshot") throw std::runtime_error("Unsupported task kind");
  if (kind == "warm_host") {
    step("warm");
    publish("warm-ready.json", {{"ok", true}, {"request", request}});
    waitFile("begin.json", wait > 0 ? wait : 175);
    const Json begin = requireObject(readInput("begin.json", 1024));
    if (begin.value("request", Json()) != request) throw std::runtime_error("Begin request mismatch");
  }
  // The healthy renderer's picture: the 1600 x 900 drawable area presented whole at scale 2.
  const Json snapshot = {
      {"camera", {{"fovDegrees", 45.0}, {"aspectMode", "fill"}, {"aspectRatio", 1600.0 / 900.0}}},
      {"metrics",
       {{"hasWindow", true}, {"hasRenderMetrics", true}, {"hasPresentRect", true}, {"hasSwapchain", true},
        {"dpiScale", 2.0}, {"logicalClientSize", {{"width", 800}, {"height", 450}}},
        {"drawableClientSize", {{"width", 1600}, {"height", 900}}},
        {"renderOutputSize", {{"width", 1600}, {"height", 900}}},
        {"presentRect", {{"x", 0}, {"y", 0}, {"width", 1600}, {"height", 900}}}}}};
  if (kind == "snapshot") {
    step("anchor");
    return {{"ok", true}, {"snapshot", snapshot}, {"launch", launch}};
  }
  step("anchor");
  publish("snapshot.json", {{"ok", true}, {"request", request}, {"snapshot", snapshot}});
  waitFile("click.json", wait > 0 ? wait : 42);
  const Json click = requireObject(readInput("click.json", 65536));
  if (click.value("request", Json()) != request) throw std::runtime_error("Click request mismatch");
  requireObject(click.value("click", Json()));
  step("after");
  return {{"ok", true}, {"snapshot", snapshot}, {"click", click["click"]}, {"hostHit", true}, {"launch", launch}};
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGTERM, onStop);
  signal(SIGINT, onStop);
  if (argc != 6) {
    std::fputs("Expected mode, CLI, private directory, request ID, SketchUp PID\n", stderr);
    return 2;
  }
  if (!env("FAKE_WORKER_STDERR").empty()) std::fprintf(stderr, "%s\n", env("FAKE_WORKER_STDERR").c_str());
  root = argv[3];
  request = argv[4];
  try {
    Json result = run(argc, argv);
    result["request"] = request;
    result["queryDiagnostics"] = {{"outcome", "success"}};
    publish("result.json", result);
    return 0;
  } catch (const std::exception& error) {
    try {
      publish("result.json", {{"ok", false}, {"request", request}, {"readOnly", true}, {"stage", "error"},
                              {"message", error.what()},
                              {"queryDiagnostics", {{"outcome", stopped ? "cancelled" : "rejected"}}}});
    } catch (...) {
    }
    return 1;
  }
}
