#pragma once

#include "control_file.h"

#include <optional>
#include <string>
#include <vector>

namespace pluginsim {

// What the plug-in does on request beyond the pick itself.
struct AnswerOptions {
  Json clientSize;                    // {"width", "height"} in points; null: taken from the anchor
  std::optional<std::string> notice;  // posted once the capture is ready, ending it
  bool focusReturn = false;           // after a capture closed, give the focus back to the renderer
  bool undoScope = false;             // after a click, allow Control-Z in that window for a minute
  bool wholeClient = false;           // no worker: approve the whole client area of `clientSize` at once
};

// The steps one picker line asks of the worker's side of the road.
struct RoadSteps {
  bool startWorker = false;   // "activate": the plug-in starts warming up a worker
  bool beginCapture = false;  // "begin": the worker may take its anchor (begin.json)
  std::optional<Json> click;  // "click": the "click" object of click.json
  bool stopWorker = false;    // the capture ended without a click: the worker is no longer needed
};

struct Answer {
  Json event;             // the parsed line ({"unparsable": text} when it was not a JSON object)
  double receivedAt = 0;  // the uptime when we read it, before any answer to it was written
  bool foreign = false;   // a line without our nonce: shown, never answered
  Json written;           // the control entries written for it, empty when none, {"error"} when not written
  RoadSteps steps;
};

// The plug-in's answers to the picker's event lines, written into the control file: `armed` after
// "activate", an `approval` for the capture of "begin" once the worker's anchor tells the picture
// area, a `resume` after a replace click, and the optional notice, focus return and undo scope.
class ControlAnswers {
 public:
  ControlAnswers(ControlFile& control, AnswerOptions options);

  Answer onLine(const std::string& line);
  // The worker published its anchor ("snapshot.json"); answers a capture still waiting for it.
  Json onAnchor(const Json& anchorDocument);
  // The worker ended; a capture still waiting for its anchor is rejected, as it will never come.
  Json onWorkerEnded();

  // The capture that is open (begun and not yet closed), empty when none.
  const std::string& openCapture() const { return capture_; }
  // The reason of the last "capture_closed", empty before the first.
  const std::string& closedReason() const { return closedReason_; }
  const Json& lastClick() const { return lastClick_; }

 private:
  Json approve();
  Json write(std::vector<std::pair<std::string, Json>> entries);

  ControlFile& control_;
  AnswerOptions options_;
  std::optional<Json> anchor_;
  bool workerEnded_ = false;
  std::string capture_;
  std::string approvedCapture_;
  std::string mode_;
  Json ownerPid_;
  std::string closedReason_;
  Json lastClick_;
  int nextId_ = 1;
};

}  // namespace pluginsim
