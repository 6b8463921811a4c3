/*
 * Shapes what a failed run leaves behind: the document for result.json, its reduction to a size
 * limit, the outcome word and the log line. The exception arrives as a pointer and is thrown again
 * here to learn its type. The shared stop flag takes precedence over the exception and the phase:
 * once it is set, the outcome is "cancelled" and no log line is sent.
 */
#include "failure_document.h"

#include "failure.h"
#include "process_state.h"
#include "rectangle_unavailable.h"

namespace tavisk {

Json failureDocument(const std::string& request, const std::string& description) {
  return Json{{"ok", false},
              {"request", request},
              {"readOnly", true},
              {"stage", "error"},
              {"message", description}};
}

Json fitFailureDocument(Json document, std::size_t limit) {
  std::size_t size = encodeJson(document).size();
  if (size <= limit) return document;
  std::string& message = document["message"].get_ref<std::string&>();
  // The message is cut in proportion to the room left for it. Escapes make its encoding longer
  // than its text, unevenly, so a round may fall short and another one follows.
  for (int round = 0; round < 8 && size > limit && !message.empty(); ++round) {
    const std::size_t encodedMessage = encodeJson(Json(message)).size();
    const std::size_t rest = size - encodedMessage;
    const std::size_t room = limit > rest ? limit - rest : 0;
    // With a limit of 1000, a document of 1500 bytes and a message of 450 bytes encoded as 900,
    // rest is 600, room 400 and keep 200. The divisor is at least 2, for the quotes.
    const std::size_t keep = room * message.size() / encodedMessage;
    message = keep > 0 ? excerpt(message, keep) : std::string();
    size = encodeJson(document).size();
  }
  if (size <= limit) return document;
  for (const char* key : {"queryDiagnostics", "queryLogDiagnostics", "timings"}) document.erase(key);
  return document;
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

std::optional<int> systemErrorOf(const std::exception_ptr& error) {
  if (!error) return std::nullopt;
  try {
    std::rethrow_exception(error);
  } catch (const Failure& failure) {
    // Zero stands for a Failure without a system error, and gives nullopt.
    if (failure.systemError != 0) return failure.systemError;
  } catch (...) {
  }
  return std::nullopt;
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
  if (text.size() > kLogLineLimit) return false;
  std::string line = "viewport-query ";
  line.append(utf8Lossy(text));
  log(kLogSubsystem, kLogCategory, line);
  return true;
}

}  // namespace tavisk
