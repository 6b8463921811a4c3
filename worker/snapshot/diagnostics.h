#pragma once

#include "json_value.h"

#include <optional>
#include <string>

namespace tavisk {

class Worker;

// Most viewport reads a worker keeps: the first ones of the run.
inline constexpr std::size_t kViewportReadLimit = 16;
// Largest encoded compact document that keeps its reads.
inline constexpr std::size_t kLogDiagnosticsLimit = 900;

// The read a snapshot yields: phase, duration and what the metrics say about availability and
// sizes, members of another kind left out. None when the snapshot has no metrics object.
std::optional<Json> viewportRead(const std::string& phase, const Json& snapshot, double seconds);

// The compact form of a stored read, as the system log line carries it.
Json compactRead(const Json& read);

// Records one successful snapshot in the worker's history, unless 16 reads are stored already.
void observeViewport(Worker& worker, const Json& snapshot, double seconds);

// The full document: schema, phase, outcome and every stored read.
Json diagnostics(const Worker& worker, const std::string& outcome);

// The compact document: the read count and the last three reads in compact form, the reads left
// out when the document would exceed 900 bytes.
Json logDiagnostics(const Worker& worker, const std::string& outcome);

// The compact document built from a phase and a read history (what logDiagnostics does for a worker).
Json compactDiagnostics(const std::string& phase, const Json& reads, const std::string& outcome);

}  // namespace tavisk
