#pragma once

#include "job_dir.h"
#include "options.h"

namespace pluginsim {

// The largest file the worker reads of each kind: begin.json has its own small bound.
std::size_t readLimit(PluginFile file);

// The document the plug-in would write, before any fault.
Json goodDocument(PluginFile file, const Options& options, const std::string& request);

// Writes the file into the directory as the plan says (never called for Fault::Omit). Returns the
// fields to show on the timeline.
Json publishPluginFile(const JobDirectory& directory, PluginFile file, Fault fault, const Options& options,
                       const std::string& request);

// Another valid request id, for files meant for "another request".
std::string otherRequest(const std::string& request);

}  // namespace pluginsim
