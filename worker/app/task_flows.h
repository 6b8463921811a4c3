#pragma once

#include "json_value.h"

#include <string>

namespace tavisk {

class Worker;

// How long the task mode waits for each of the plug-in's go-ahead files.
struct TaskWaits {
  double beginSeconds = 175;  // "begin.json", after "warm-ready.json"
  double clickSeconds = 42;   // "click.json", after "snapshot.json"
};

// Largest "begin.json" the worker reads: it carries nothing but the request id.
inline constexpr std::size_t kBeginLimit = 1024;

// The task mode: reads "task.json" and plays the handshake of its kind ("snapshot", "capture_host"
// or "warm_host") in the worker's job directory, keeping the worker's phase current. Returns the
// result object for the finishing step, which publishes "result.json"; every fault is thrown, so
// "result.json" stays the last file and is written once, by the entry point.
Json runTaskMode(Worker& worker, const std::string& request, const TaskWaits& waits = {});

}  // namespace tavisk
