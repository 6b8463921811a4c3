/*
 * Turns one command line into one published document. runWorker checks the arguments in order,
 * opens the job directory, creates the Worker, and lets runMode choose the flow whose Json it
 * completes and writes as result.json. Each step that succeeds widens what a later failure can
 * report: standard error at first, then a failure document, then one with diagnostics and timings
 * as well. The modes signal failure by throwing, and a single handler turns this into the exit
 * status.
 */
#include "entry.h"

#include "check.h"
#include "diagnostics.h"
#include "failure.h"
#include "job_files.h"
#include "operations.h"
#include "process_state.h"
#include "task_flows.h"
#include "worker.h"

#include <algorithm>
#include <memory>
#include <unistd.h>

namespace tavisk {

namespace {

// One line to standard error, in a single write so that it is never interleaved.
void printError(std::string line) {
  line.push_back('\n');
  std::size_t written = 0;
  while (written < line.size()) {
    const ssize_t count = write(STDERR_FILENO, line.data() + written, line.size() - written);
    // With standard error closed the write fails and the line is dropped; the exit status still
    // tells of the failure.
    if (count <= 0) return;
    written += static_cast<std::size_t>(count);
  }
}

// The request id pattern ^[a-f0-9]{32}$: exactly 32 lower-case hexadecimal digits.
bool isRequestId(const std::string& text) {
  if (text.size() != 32) return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// One query of the plug-in's operations, or of the default ones when it names none; their shape is
// judged by the query itself.
Json runCheckMode(const JobFiles& files, Worker& worker) {
  // Only a missing file selects the defaults; an empty list is passed on and refused.
  if (!files.exists("operations.json")) return check(worker, defaultOperations());
  return check(worker, files.read("operations.json", inputLimit));
}

Json runMode(const std::string& mode, const std::string& request, const JobFiles& files, Worker& worker) {
  if (mode == "check") return runCheckMode(files, worker);
  if (mode == "task") return runTaskMode(worker, request);
  throw Failure("Unknown worker mode");
}

}  // namespace

std::optional<std::int32_t> parsePid(const std::string& text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return std::nullopt;
  std::int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
    // Tested after each digit, so value is at most 2147483648 before the next multiplication and
    // cannot overflow 64 bits. The one above INT32_MAX is let through for "-2147483648"; without
    // the minus the last range test refuses it.
    if (value > std::int64_t{INT32_MAX} + 1) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > INT32_MAX || value < INT32_MIN) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

int runWorker(const std::vector<std::string>& arguments, const LogSink& log) {
  installSignalHandling();
  if (arguments.size() != 6) {
    printError(std::string(kUsage));
    return 2;
  }
  const std::string& mode = arguments[1];
  const std::string& request = arguments[4];
  // Both live outside the try block because the handler reads from them how far the launch came.
  std::optional<JobFiles> files;
  std::unique_ptr<Worker> activeWorker;

  try {
    need(isRequestId(request), "Invalid request ID");
    files.emplace(arguments[3]);
    const std::optional<std::int32_t> hostPid = parsePid(arguments[5]);
    need(hostPid.has_value(), "Invalid SketchUp PID");
    activeWorker = std::make_unique<Worker>(arguments[2], *files, *hostPid);

    Json result = runMode(mode, request, *files, *activeWorker);
    result["request"] = request;
    result["timings"] = activeWorker->timings;
    result["queryDiagnostics"] = diagnostics(*activeWorker, "success");
    // A failure to write, for example on size, goes to the handler too, which then tries a failure
    // document.
    files->write("result.json", result, resultLimit);
    return 0;
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    const std::string description = describe(error);
    if (!files.has_value()) {
      std::string line = "Invalid worker launch: ";
      line.append(description);
      printError(line);
      return 1;
    }
    Json document = failureDocument(request, description);
    if (activeWorker != nullptr) {
      const std::string outcome = failureOutcome(error);
      const Json logDocument = logDiagnostics(*activeWorker, outcome);
      document["queryDiagnostics"] = diagnostics(*activeWorker, outcome);
      // Added to the result's diagnostics only; the log document stays without it.
      if (const std::optional<int> number = systemErrorOf(error)) document["queryDiagnostics"]["systemError"] = *number;
      document["queryLogDiagnostics"] = logDocument;
      document["timings"] = activeWorker->timings;
      logClickFailure(phaseName(activeWorker->phase), logDocument, log);
    }
    try {
      files->write("result.json", fitFailureDocument(std::move(document), resultLimit), resultLimit);
    } catch (...) {
      // Nothing is left to report to: the exit status says it.
    }
    return 1;
  }
}

}  // namespace tavisk
