/*
 * Turns the report of a run into a readable timeline or a JSON document, and judges whether the
 * run succeeded. Both forms take the verdict from Report::succeeded, so they cannot disagree.
 * keyFields reduces a handshake file to the few fields worth showing, and renderTimeline uses it
 * for its closing result line. The functions only read what they are given and return strings or
 * JSON; printing is left to the caller.
 */
#include "timeline.h"

#include <cstdio>

namespace pluginsim {

namespace {

// The document must be an object, which keyFields checks first. An id that is not a string counts
// as a mismatch.
std::string requestCheck(const Json& document, const std::string& request) {
  if (!document.contains("request")) return "missing";
  return document["request"] == request ? "match" : "mismatch";
}

// Strings appear without quotes, other values as JSON, so a flag reads ok=true and an object keeps
// its braces.
std::string fieldText(const Json& value) {
  return value.is_string() ? value.get<std::string>() : value.dump();
}

// The sign is always shown and the number padded to nine characters, so the column stays aligned:
// 1.5 becomes "   +1.500s".
std::string formatSeconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%+9.3fs", seconds);
  return text;
}

std::string formatMilliseconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f ms", seconds * 1000);
  return text;
}

// An absent value becomes null, so the key stays in the document and readers can tell "not
// measured" from 0.
Json optionalNumber(const std::optional<double>& value) { return value ? Json(*value) : Json(); }

}  // namespace

bool Report::succeeded() const {
  // A worker that was killed or never started has no exit status, which does not equal 0. The
  // result must also answer this very request, so a document with another id is no success.
  const bool worker = exitStatus == 0 && result.is_object() && result.value("ok", Json()) == true &&
                      result.value("request", Json()) == request;
  if (!picking) return worker;
  // With the picker alone there is no worker to judge, so the capture decides by itself.
  if (workerless) return captureReason == "captured";
  // The null check matters: if neither the picker nor the result had a click, the two nulls would
  // compare equal and pass.
  return worker && captureReason == "captured" && !pickerClick.is_null() && result.value("click", Json()) == pickerClick;
}

// Copies only the keys the document has, so a missing "ok" is left out rather than shown as false.
// "request" is replaced by the outcome of the comparison and not by the id itself.
Json keyFields(const std::string& name, const Json& document, const std::string& request) {
  Json fields = Json::object();
  if (!document.is_object()) {
    fields["content"] = "not a JSON object";
    return fields;
  }
  for (const char* key : {"ok", "stage", "message", "hostHit"}) {
    if (document.contains(key)) fields[key] = document[key];
  }
  fields["request"] = requestCheck(document, request);
  const Json& diagnostics = document.value("queryDiagnostics", Json());
  if (diagnostics.is_object() && diagnostics.contains("outcome")) fields["outcome"] = diagnostics["outcome"];
  if (document.contains("click")) fields["click"] = document["click"];
  if (name == "snapshot.json" || name == "result.json") {
    // Only the type of the snapshot is told, so its content does not flood the line.
    if (document.contains("snapshot")) fields["snapshot"] = document["snapshot"].is_object() ? "object" : "not an object";
  }
  return fields;
}

std::string renderEvent(const Event& event) {
  char head[96];
  // The widths are minimums: a longer name pushes the rest to the right. The head is cut at 95
  // characters, while the fields appended afterwards have no limit.
  std::snprintf(head, sizeof head, "  %s  %-11s%-16s", formatSeconds(event.seconds).c_str(), event.actor.c_str(),
                event.what.c_str());
  std::string text = head;
  for (const auto& [key, value] : event.fields.items()) text.append(" ").append(key).append("=").append(fieldText(value));
  return text;
}

// Keeps the time unrounded, unlike the text form with its three decimals.
Json eventJson(const Event& event) {
  return Json{{"t", event.seconds}, {"what", event.what}, {"actor", event.actor}, {"fields", event.fields}};
}

// Builds the text from top to bottom: heading, events if wanted, the stderr of both programs, the
// pick, the result and the latencies. Parts with no data are left out.
std::string renderTimeline(const Report& report, EventLines lines) {
  std::string text = "plugin-sim: ";
  if (report.workerless) text.append("the picker alone, no worker, request ").append(report.request);
  else text.append(report.mode).append(" ").append(report.kind).append(", request ").append(report.request);
  text.append("\n  job directory ").append(report.directory).append(report.kept ? " (kept)\n" : "\n");
  if (lines == EventLines::Include) {
    for (const Event& event : report.events) text.append(renderEvent(event)).append("\n");
  }
  if (!report.workerStderr.empty()) text.append("  worker stderr: ").append(report.workerStderr);
  // Adds a line break only when the program's output did not end with one. The empty check must
  // come first, as back() needs a character.
  if (!report.workerStderr.empty() && report.workerStderr.back() != '\n') text.append("\n");
  if (!report.pickerStderr.empty()) text.append("  picker stderr: ").append(report.pickerStderr);
  if (!report.pickerStderr.empty() && report.pickerStderr.back() != '\n') text.append("\n");
  if (report.picking) {
    text.append("pick: ");
    if (report.captureReason.empty()) text.append("no capture closed");
    else text.append("capture closed \"").append(report.captureReason).append("\"");
    if (!report.pickerClick.is_null()) text.append(", click ").append(report.pickerClick.dump());
    if (report.pickerExitStatus) text.append(", picker exit status ").append(std::to_string(*report.pickerExitStatus));
    if (report.pickerExitSignal) text.append(", picker ended by signal ").append(std::to_string(*report.pickerExitSignal));
    // The directory is named only when it was kept and can still be looked at.
    if (!report.pickerDirectory.empty() && report.kept) text.append(", picker directory ").append(report.pickerDirectory);
    text.append("\n");
  }
  text.append("result: ").append(report.succeeded() ? "succeeded" : "failed");
  if (report.result.is_object()) {
    const Json fields = keyFields("result.json", report.result, report.request);
    for (const auto& [key, value] : fields.items()) {
      // These two are skipped to keep the closing line short; click.json and snapshot.json details
      // belong to the event lines.
      if (key == "click" || key == "snapshot") continue;
      text.append(" ").append(key).append("=").append(fieldText(value));
    }
  } else {
    text.append(" (no result.json)");
  }
  // Status and signal are tested separately, so a worker that never started shows neither.
  if (report.exitStatus) text.append(", worker exit status ").append(std::to_string(*report.exitStatus));
  if (report.exitSignal) text.append(", worker killed by signal ").append(std::to_string(*report.exitSignal));
  if (report.timedOut) text.append(", timed out");
  text.append("\n");
  // Only measured latencies get a line. The time from launch to result appears in the JSON form
  // alone.
  if (report.beginToSnapshot) text.append("latency: begin to snapshot ").append(formatMilliseconds(*report.beginToSnapshot)).append("\n");
  if (report.clickToResult) text.append("latency: click to result ").append(formatMilliseconds(*report.clickToResult)).append("\n");
  return text;
}

Json renderJson(const Report& report) {
  Json events = Json::array();
  for (const Event& event : report.events) events.push_back(eventJson(event));
  // Stays an empty object when the worker has neither status nor signal, so "workerExit" can be
  // read in every document.
  Json exit = Json::object();
  if (report.exitStatus) exit["status"] = *report.exitStatus;
  if (report.exitSignal) exit["signal"] = *report.exitSignal;
  Json document{
      {"kind", report.kind},
      {"mode", report.mode},
      {"request", report.request},
      {"directory", report.directory},
      {"kept", report.kept},
      {"startUptime", report.startUptime},
      {"events", events},
      {"result", report.result},
      {"succeeded", report.succeeded()},
      {"workerExit", exit},
      {"workerStderr", report.workerStderr},
      {"timedOut", report.timedOut},
      {"latency",
       {{"beginToSnapshot", optionalNumber(report.beginToSnapshot)},
        {"clickToResult", optionalNumber(report.clickToResult)},
        {"launchToResult", optionalNumber(report.launchToResult)}}},
  };
  // The "picker" key exists only for runs that pick, so a reader must check for it. Its exit
  // object follows the same rule as the worker's.
  if (report.picking) {
    Json pickerExit = Json::object();
    if (report.pickerExitStatus) pickerExit["status"] = *report.pickerExitStatus;
    if (report.pickerExitSignal) pickerExit["signal"] = *report.pickerExitSignal;
    document["picker"] = Json{{"directory", report.pickerDirectory},
                              {"exit", pickerExit},
                              {"stderr", report.pickerStderr},
                              {"captureReason", report.captureReason},
                              {"click", report.pickerClick}};
  }
  return document;
}

}  // namespace pluginsim
