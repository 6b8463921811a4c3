/*
 * Takes in event lines, keeps the state of the current capture and answers with entries written to
 * the control file. A begin event opens a capture; notices, clicks and the closing count only when
 * they name that capture. The approval needs both an open capture and something to decide it by,
 * and these can come in either order, so the begin event, the anchor and the worker's end each try
 * approve. The returned Answer also tells the caller which steps to take, such as starting or
 * stopping the worker.
 */
#include "control_answers.h"

#include "render_mapping.h"
#include "platform/clock.h"
#include "platform/uuid.h"

#include <cctype>

namespace pluginsim {

namespace {

// How long the plug-in's offers stay valid: long enough for a loaded machine, short enough that a
// stale one is not taken by a later capture.
constexpr double kResumeSeconds = 30;
constexpr double kNoticeSeconds = 30;
constexpr double kFocusSeconds = 10;
constexpr double kUndoSeconds = 60;

// A missing key and a value that is not a string both give an empty text. The argument must be a
// JSON object, since value throws on other types.
std::string text(const Json& object, const char* key) {
  const Json value = object.value(key, Json());
  return value.is_string() ? value.get<std::string>() : "";
}

// An undo scope id: 32 lower-case hexadecimal digits.
std::string scopeId() {
  std::string id;
  for (char c : platform::uuidText()) {
    // A UUID in its usual form has 36 characters, of which 4 are dashes, so 32 digits remain. The
    // cast matters because tolower is undefined for negative char values.
    if (c != '-') id.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return id;
}

}  // namespace

ControlAnswers::ControlAnswers(ControlFile& control, AnswerOptions options)
    : control_(control), options_(std::move(options)) {}

// Returns what was written, or an object with just "error" when the file could not be set. Without
// entries the file is not touched.
Json ControlAnswers::write(std::vector<std::pair<std::string, Json>> entries) {
  if (entries.empty()) return Json::object();
  // A file that cannot be written is shown on the timeline; the picker then times out on its own.
  try {
    control_.set(entries);
  } catch (const std::exception& error) {
    return Json{{"error", error.what()}};
  }
  Json written = Json::object();
  for (auto& [key, value] : entries) written[key] = std::move(value);
  return written;
}

Answer ControlAnswers::onLine(const std::string& line) {
  Answer answer;
  answer.event = Json::parse(line, nullptr, false);
  // A line that is not JSON parses to a discarded value, which is no object either, so it is
  // handled like a valid array or number.
  if (!answer.event.is_object()) {
    answer.event = Json{{"unparsable", line}};
    answer.written = Json::object();
    return answer;
  }
  // Tested before anything is stored, so that an event with another nonce cannot change the
  // capture's state. A missing nonce compares as null.
  if (answer.event.value("nonce", Json()) != control_.nonce()) {
    answer.foreign = true;
    answer.written = Json::object();
    return answer;
  }
  const Json& event = answer.event;
  const std::string kind = text(event, "kind");
  std::vector<std::pair<std::string, Json>> entries;
  if (kind == "activate") {
    entries.emplace_back("armed", true);
    answer.steps.startWorker = true;
  } else if (kind == "begin") {
    capture_ = text(event, "capture");
    mode_ = text(event, "mode");
    ownerPid_ = event.value("ownerPid", Json());
    answer.steps.beginCapture = true;
    // The anchor may have arrived before this event, in which case the approval is written right
    // here.
    answer.written = approve();
    return answer;
  } else if (kind == "ready" && options_.notice && text(event, "capture") == capture_) {
    // The notice, resume and focusReturn entries draw on one counter, so an id is not repeated
    // between them.
    entries.emplace_back("notice", Json{{"id", nextId_++},
                                        {"expiresAt", platform::wallSeconds() + kNoticeSeconds},
                                        {"text", *options_.notice}});
  } else if (kind == "click" && text(event, "capture") == capture_) {
    const Json body = event.value("click", Json::object());
    // The worker needs where the user clicked and in which client area, nothing of the window.
    lastClick_ = Json{{"point", body.value("point", Json())}, {"clientSize", body.value("clientSize", Json())}};
    answer.steps.click = lastClick_;
    if (mode_ == "replace") {
      entries.emplace_back("resume", Json{{"id", nextId_++},
                                          {"capture", capture_},
                                          {"mode", "replace"},
                                          {"expiresAt", platform::wallSeconds() + kResumeSeconds},
                                          {"windowId", body.value("windowId", Json())},
                                          {"ownerPid", body.value("ownerPid", Json())}});
    }
    if (options_.undoScope) {
      entries.emplace_back("undoScope", Json{{"id", scopeId()},
                                             {"expiresAt", platform::wallSeconds() + kUndoSeconds},
                                             {"windowId", body.value("windowId", Json())},
                                             {"ownerPid", body.value("ownerPid", Json())}});
    }
  } else if (kind == "capture_closed" && text(event, "capture") == capture_) {
    closedReason_ = text(event, "reason");
    // From here on a late click for this capture no longer matches, and approve does nothing until
    // the next begin.
    capture_.clear();
    // After "captured" the worker is left running; any other reason, an empty one included, stops
    // it.
    if (closedReason_ != "captured") answer.steps.stopWorker = true;
    if (options_.focusReturn && ownerPid_.is_number_integer()) {
      entries.emplace_back("focusReturn", Json{{"id", nextId_++},
                                               {"pid", ownerPid_},
                                               {"expiresAt", platform::wallSeconds() + kFocusSeconds}});
    }
  }
  answer.written = write(std::move(entries));
  return answer;
}

Json ControlAnswers::onAnchor(const Json& anchorDocument) {
  // The anchor is kept when a capture closes, so a later begin can be approved with it at once.
  anchor_ = anchorDocument;
  return approve();
}

Json ControlAnswers::onWorkerEnded() {
  workerEnded_ = true;
  return approve();
}

// The approval for the open capture, once both it and the anchor are known; written once.
Json ControlAnswers::approve() {
  if (capture_.empty() || approvedCapture_ == capture_) return Json::object();
  // Without an anchor the decision waits, unless the worker has ended or the whole client area is
  // to be used.
  if (!anchor_ && !workerEnded_ && !options_.wholeClient) return Json::object();
  // Marked before the write, so a capture is answered once even if the answer is a rejection or
  // the write fails.
  approvedCapture_ = capture_;
  std::string why = "the worker ended without an anchor";
  std::optional<ClientGeometry> geometry;
  if (anchor_) {
    // An anchor takes precedence over wholeClient. The latter uses the full area: a client size of
    // 800 by 600 gives a rectangle at (0, 0) of 800 by 600.
    geometry = clientGeometry(*anchor_, options_.clientSize, why);
  } else if (options_.wholeClient) {
    geometry = ClientGeometry{options_.clientSize, Json{{"x", 0.0}, {"y", 0.0}, {"width", options_.clientSize["width"]},
                                                        {"height", options_.clientSize["height"]}}};
  }
  // Reached without a geometry when clientGeometry gave none, or when the worker ended with
  // neither an anchor nor wholeClient to go by.
  if (!geometry) {
    return write({{"approval", Json{{"capture", capture_}, {"rejected", true}, {"ready", false}, {"why", why}}}});
  }
  return write({{"approval", Json{{"capture", capture_},
                                  {"rejected", false},
                                  {"ready", true},
                                  {"clientSize", geometry->clientSize},
                                  {"renderRect", geometry->renderRect}}}});
}

}  // namespace pluginsim
