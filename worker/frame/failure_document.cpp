/*
 * Shapes a failed query into an error answer, an outcome word and, around the click alone, one log
 * line; a raised stop flag comes first, turning the outcome into cancelled and suppressing the
 * line.
 */
#include "failure_document.h"

#include "failure.h"
#include "process_state.h"

namespace tavisk {

Json failureDocument(const std::string& request, const std::string& description) {
  return Json{{"ok", false},
              {"request", request},
              {"readOnly", true},
              {"stage", "error"},
              {"message", description}};
}

std::string failureOutcome(const std::exception_ptr& error) {
  if (stopped.load() != 0) return "cancelled";
  if (!error) return "rejected";
  try {
    std::rethrow_exception(error);
  } catch (const RectangleUnavailable&) {
    return "rectangle_unavailable";
  } catch (...) {
  }
  return "rejected";
}

bool logClickFailure(const std::string& phase, const Json& logDocument, const LogSink& log) {
  if (stopped.load() != 0) return false;
  if (phase != "before_click" && phase != "after_click") return false;
  std::string text;
  try {
    text = encodeJson(logDocument);
  } catch (const std::exception&) {
    return false;
  }
  // The limit covers the document alone; the 15-byte prefix comes on top, so 900 bytes make a
  // 915-byte line.
  if (text.size() > kLogLineLimit) return false;
  std::string line = "viewport-query ";
  line.append(utf8Lossy(text));
  log(kLogSubsystem, kLogCategory, line);
  return true;
}

}  // namespace tavisk
