#pragma once

#include "options.h"
#include "timeline.h"

namespace pluginsim {

struct Programs {
  std::string worker;
  std::string cli;
};

// Plays one request from the plug-in's side: job directory, task.json, the worker as our child, the
// answers to its files, the faults and the stop signal the options ask for. Returns once the worker
// has been reaped (it is killed if it outlives the timeout). Throws std::runtime_error when the job
// directory cannot be set up.
Report runRequest(const Options& options, const Programs& programs);

// A fresh request id: 32 lower-case hexadecimal digits.
std::string freshRequestId();

}  // namespace pluginsim
