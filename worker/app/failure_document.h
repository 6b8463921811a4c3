#pragma once

#include "json_value.h"

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tavisk {

class Worker;

// Where the worker's one system log line goes: (subsystem, category, text).
using LogSink = std::function<void(std::string_view, std::string_view, std::string_view)>;

// The log handle the failure line is written through.
inline constexpr std::string_view kLogSubsystem = "com.vexo.tavisk.material-query";
inline constexpr std::string_view kLogCategory = "viewport";
// Longest encoded log document that is still sent to the system log.
inline constexpr std::size_t kLogLineLimit = 900;

// The failure document of a run that had accepted its job directory.
Json failureDocument(const std::string& request, const std::string& description);

// The failure document cut to fit under `limit` bytes once encoded, so that its final write cannot
// fail on size: a longer one has its message shortened to an excerpt, and should the rest alone
// still be too long, its diagnostics and timings are left out. Encoding errors propagate.
Json fitFailureDocument(Json document, std::size_t limit);

// How a failed run ended: "cancelled" after a stop signal, "rectangle_unavailable" when the renderer
// never offered a picture area, otherwise "rejected".
std::string failureOutcome(const std::exception_ptr& error);

// The system's error number a Failure carries, kept in the diagnostics beside its fixed message.
std::optional<int> systemErrorOf(const std::exception_ptr& error);

// Sends "viewport-query " and the encoded log document to the system log, but only for a failure
// around the user's click ("before_click", "after_click"), never after a stop signal, and only when
// the encoded document is at most kLogLineLimit bytes. Returns whether a line was sent.
bool logClickFailure(const std::string& phase, const Json& logDocument, const LogSink& log);

}  // namespace tavisk
