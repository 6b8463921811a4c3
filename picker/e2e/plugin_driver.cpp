/*
 * Turns each line read from the picker into a recorded event and, where one is due, a reply in the
 * control file. The waiting methods all go through waitForEvent, which records the event, answers
 * it and only then tests it, so the reply is already published when a wait returns. Replies
 * accumulate in control_, and every change publishes the whole object again. Nothing is read or
 * answered between waits, so a test has to keep waiting or pumping for the exchange to go on.
 */
#include "plugin_driver.h"

#include <unistd.h>

#include <filesystem>

#include "base/atomic_publish.h"
#include "platform/clock.h"

namespace picker::e2e {

namespace {

bool isDiagnostic(const Json& event) { return event.value("kind", "") == "diagnostic"; }

}  // namespace

// Publishes an unarmed control file at once, before any event is read. The child is held by
// reference and must outlive the driver.
PluginDriver::PluginDriver(tavisk::testing::Child& picker, std::string controlPath, std::string nonce)
    : picker_(picker), controlPath_(std::move(controlPath)), nonce_(std::move(nonce)) {
  control_ = Json{{"nonce", nonce_}, {"armed", false}};
  write();
}

void PluginDriver::write() {
  // Written whole and renamed into place, so the picker never reads half a file.
  base::publishFile(controlPath_, control_.dump(), std::filesystem::path(controlPath_).filename().string() + ".tmp",
                    0666);
}

void PluginDriver::set(const std::string& key, Json value) {
  if (value.is_null()) {
    control_.erase(key);
  } else {
    control_[key] = std::move(value);
  }
  write();
}

void PluginDriver::answer(const Json& event) {
  std::string kind = event.value("kind", "");
  if (kind == "activate" && armOnActivate) set("armed", true);
  // A client area of 800 by 600 with an inset of 10 gives a render rectangle at 10,10 of 780 by
  // 580.
  if (kind == "begin" && approveOnBegin) {
    set("approval", Json{{"capture", event["capture"]},
                         {"rejected", false},
                         {"ready", true},
                         {"clientSize", Json{{"width", clientArea.width}, {"height", clientArea.height}}},
                         {"renderRect", Json{{"x", renderInset},
                                             {"y", renderInset},
                                             {"width", clientArea.width - 2 * renderInset},
                                             {"height", clientArea.height - 2 * renderInset}}}});
  }
  // A click carries no mode of its own here, so the mode remembered from the last "begin" decides.
  // Ids start at 1 and rise, which tells one resume from the next.
  if (kind == "click" && resumeAfterReplace && lastBeginMode_ == "replace") {
    set("resume", Json{{"id", ++resumeId_},
                       {"capture", event["capture"]},
                       {"mode", "replace"},
                       {"expiresAt", platform::wallSeconds() + 30},
                       {"windowId", event["click"]["windowId"]},
                       {"ownerPid", event["click"]["ownerPid"]}});
  }
  if (kind == "begin") lastBeginMode_ = event.value("mode", "");
}

std::optional<Json> PluginDriver::waitForEvent(const std::function<bool(const Json&)>& test, double timeoutSeconds) {
  double deadline = platform::uptimeSeconds() + timeoutSeconds;
  while (true) {
    double left = deadline - platform::uptimeSeconds();
    if (left <= 0) return std::nullopt;
    // Short reads bring the loop back to the deadline check even when the picker stays silent.
    std::optional<std::string> line = picker_.readLine(std::min(left, 0.2));
    if (!line) continue;
    std::optional<Json> event = parseJson(*line);
    if (!event) {
      // Kept for events() but neither answered nor tested; having no kind, it appears in kinds()
      // as "?".
      events_.push_back(Json{{"unparsable", *line}});
      continue;
    }
    events_.push_back(*event);
    answer(*event);
    if (test(*event)) return event;
  }
}

std::optional<Json> PluginDriver::waitForKind(const std::string& kind, double timeoutSeconds) {
  return waitForEvent([&](const Json& e) { return e.value("kind", "") == kind; }, timeoutSeconds);
}

void PluginDriver::pump(double seconds) {
  waitForEvent([](const Json&) { return false; }, seconds);
}

bool PluginDriver::keySeen(double timeoutSeconds) {
  return waitForEvent([](const Json& e) { return isDiagnostic(e) && e.value("check", "") == "key-state"; },
                      timeoutSeconds)
      .has_value();
}

std::optional<bool> PluginDriver::keyAnswered(const std::string& answer, double timeoutSeconds) {
  const double deadline = platform::uptimeSeconds() + timeoutSeconds;
  // Both waits share one deadline: with 5 seconds given and the key seen after 2, the decision has
  // 3 left.
  if (!keySeen(timeoutSeconds)) return std::nullopt;
  std::optional<Json> decision = waitForEvent(
      [&](const Json& e) { return e.value("kind", "") == answer || isDiagnostic(e); },
      deadline - platform::uptimeSeconds());
  if (!decision) return std::nullopt;
  return decision->value("kind", "") == answer;
}

std::vector<std::string> PluginDriver::kinds() const {
  std::vector<std::string> list;
  for (const Json& e : events_) {
    if (!isDiagnostic(e)) list.push_back(e.value("kind", "?"));
  }
  return list;
}

}  // namespace picker::e2e
