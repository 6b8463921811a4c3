#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace pluginsim {

using Json = nlohmann::json;

// One thing that happened during the request, `seconds` after plugin-sim started it.
struct Event {
  double seconds = 0;
  std::string what;   // a file name, or "worker started", "worker exited", "SIGTERM", ...
  std::string actor;  // "plug-in", "worker" or "plugin-sim"
  Json fields = Json::object();
};

// Everything a request left behind, as printed at the end.
struct Report {
  std::string kind;
  std::string mode;
  std::string request;
  std::string directory;
  bool kept = false;
  double startUptime = 0;  // the uptime (monotonic seconds) from which the events' times count
  std::vector<Event> events;
  Json result;  // the parsed "result.json", null when none appeared
  std::optional<int> exitStatus;
  std::optional<int> exitSignal;
  std::string workerStderr;
  bool timedOut = false;
  std::optional<double> beginToSnapshot;  // begin.json published to snapshot.json seen
  std::optional<double> clickToResult;    // click.json published to result.json seen
  std::optional<double> launchToResult;

  // With the picker: its private directory, how it ended, what it wrote to standard error, the
  // reason of the last capture_closed and the click it reported (what went into click.json).
  bool picking = false;
  bool workerless = false;
  std::string pickerDirectory;
  std::optional<int> pickerExitStatus;
  std::optional<int> pickerExitSignal;
  std::string pickerStderr;
  std::string captureReason;
  Json pickerClick;

  // The worker ended with status 0 and a "result.json" with "ok" true for this request; with the
  // picker also a capture closed as "captured" whose click came back unchanged in the result.
  bool succeeded() const;
};

// The fields worth showing of a document the worker wrote.
Json keyFields(const std::string& name, const Json& document, const std::string& request);

// One event as a line of the timeline (without the line feed) and as a JSON object.
std::string renderEvent(const Event& event);
Json eventJson(const Event& event);

enum class EventLines { Include, Omit };  // omitted when they were printed as they happened

std::string renderTimeline(const Report& report, EventLines lines = EventLines::Include);
Json renderJson(const Report& report);

}  // namespace pluginsim
