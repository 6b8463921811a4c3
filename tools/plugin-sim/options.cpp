/*
 * Turns the command line into a ParseResult and supplies the help text and the names of files,
 * faults and phases. parseOptions sets the defaults, lets getopt_long cut the arguments into ids
 * and values, and passes them to apply, which writes into result.options or records an error
 * through fail. The first error ends the parse; checks that involve several options wait until the
 * whole line has been read, so option order doesn't matter to them. The name tables serve both
 * directions, text to enum and back. Parsing works through getopt's global variables, so two
 * parses must not run at the same time.
 */
#include "options.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <getopt.h>
#include <utility>

namespace pluginsim {

namespace {

// Read by --corrupt to find a fault and by faultName to print one. Omit is listed for printing
// only, since --corrupt skips it. The usage text repeats these names by hand, so a new row needs a
// change there too.
const std::vector<std::pair<Fault, std::string>> kFaultNames = {
    {Fault::Omit, "omit"},
    {Fault::WrongRequest, "wrong-request"},
    {Fault::NoRequest, "no-request"},
    {Fault::NoKind, "no-kind"},
    {Fault::NotObject, "not-object"},
    {Fault::NotJson, "not-json"},
    {Fault::Empty, "empty"},
    {Fault::Oversized, "oversized"},
    {Fault::Symlink, "symlink"},
    {Fault::Directory, "directory"},
    {Fault::ClickNotObject, "click-not-object"},
    {Fault::ForeignOwner, "foreign-owner"},
};

// Shared by --sigterm-at and phaseName; a phase without a row here cannot be chosen and prints as
// "never".
const std::vector<std::pair<Phase, std::string>> kPhaseNames = {
    {Phase::Launch, "launch"}, {Phase::WarmReady, "warm-ready"}, {Phase::Begin, "begin"},
    {Phase::Snapshot, "snapshot"}, {Phase::Click, "click"},
};

// The ids start at 256, above any character code, so none can be mistaken for the 'h', '?' or ':'
// that getopt_long may also return.
enum OptionId {
  kWorker = 256, kCli, kMode, kRequest, kHostPid, kClick, kDelay, kOmit, kCorrupt, kSigterm,
  kTimeout, kTmpdir, kKeep, kJson, kQuiet, kHelp,
  kFollow, kNoWorker, kPicker, kOwnerPath, kClientSize, kNotice, kFocusReturn, kUndoScope, kDiagnostics, kLinger,
};

// With a null flag pointer getopt_long returns the last column as the id, which apply switches on.
// The row of zeros ends the table and must stay last.
const option kLongOptions[] = {
    {"worker", required_argument, nullptr, kWorker},
    {"cli", required_argument, nullptr, kCli},
    {"mode", required_argument, nullptr, kMode},
    {"request", required_argument, nullptr, kRequest},
    {"host-pid", required_argument, nullptr, kHostPid},
    {"click", required_argument, nullptr, kClick},
    {"delay", required_argument, nullptr, kDelay},
    {"omit", required_argument, nullptr, kOmit},
    {"corrupt", required_argument, nullptr, kCorrupt},
    {"sigterm-at", required_argument, nullptr, kSigterm},
    {"timeout", required_argument, nullptr, kTimeout},
    {"tmpdir", required_argument, nullptr, kTmpdir},
    {"keep", no_argument, nullptr, kKeep},
    {"json", no_argument, nullptr, kJson},
    {"quiet", no_argument, nullptr, kQuiet},
    {"help", no_argument, nullptr, kHelp},
    {"follow", no_argument, nullptr, kFollow},
    {"no-worker", no_argument, nullptr, kNoWorker},
    {"picker", required_argument, nullptr, kPicker},
    {"owner-path", required_argument, nullptr, kOwnerPath},
    {"client-size", required_argument, nullptr, kClientSize},
    {"notice", required_argument, nullptr, kNotice},
    {"focus-return", no_argument, nullptr, kFocusReturn},
    {"undo-scope", no_argument, nullptr, kUndoScope},
    {"diagnostics", no_argument, nullptr, kDiagnostics},
    {"linger", required_argument, nullptr, kLinger},
    {nullptr, 0, nullptr, 0},
};

// Accepts the name with or without its extension: "task" and "task.json" both give Task. The match
// is exact, so "Task" or an empty text gives nothing.
std::optional<PluginFile> parseFile(const std::string& text) {
  for (PluginFile file : kPluginFiles) {
    if (text == fileName(file) || text + ".json" == fileName(file)) return file;
  }
  return std::nullopt;
}

std::optional<double> parseSeconds(const std::string& text) {
  // Without this test an empty text would pass as 0, because strtod converts nothing and leaves
  // end on the terminator.
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  // strtod sets errno on a range error but doesn't clear it on success, so an old value would look
  // like a failure.
  errno = 0;
  const double value = std::strtod(text.c_str(), &end);
  // The whole text must be a number: "1.5" passes, while "1.5s" stops at the 's' and is refused.
  // strtod also reads "inf" and "nan" without an error, hence the finite test; a NaN would slip
  // past the comparison with 0.
  if (errno != 0 || *end != '\0' || !std::isfinite(value) || value < 0) return std::nullopt;
  return value;
}

// Splits "FILE=VALUE" and names the file; nothing when either half is wrong.
std::optional<std::pair<PluginFile, std::string>> splitFileValue(const std::string& text) {
  // Splits at the first '=', so the value may hold more of them. Only the file name is checked
  // here: "task=" comes back with an empty value, which parseSeconds and the fault lookup then
  // turn away.
  const auto equals = text.find('=');
  if (equals == std::string::npos) return std::nullopt;
  const auto file = parseFile(text.substr(0, equals));
  if (!file) return std::nullopt;
  return std::make_pair(*file, text.substr(equals + 1));
}

// Records the error and hands the message back, so that a case in apply can return it directly.
// The message must not be empty, because parseOptions takes an empty text from apply as success.
std::string fail(ParseResult& result, std::string message) {
  result.status = ParseStatus::Error;
  result.error = std::move(message);
  return result.error;
}

// Applies one option; returns an error message, empty when it was fine.
std::string apply(ParseResult& result, int id, const std::string& value) {
  // Values go straight into the result, so when an option is repeated the last one wins.
  Options& options = result.options;
  switch (id) {
    case kWorker: options.worker = value; return "";
    case kCli: options.cli = value; return "";
    case kMode: options.mode = value; return "";
    case kRequest: options.request = value; return "";
    case kHostPid: options.hostPid = value; return "";
    case kTmpdir: options.tmpdir = value; return "";
    case kKeep: options.keep = true; return "";
    // --json and --quiet set the same field, so the later of the two decides.
    case kJson: options.output = Output::JsonDocument; return "";
    case kQuiet: options.output = Output::Quiet; return "";
    // Help doesn't stop the loop; a bad option further on still turns the status into Error.
    case kHelp: result.status = ParseStatus::Help; return "";
    case kFollow: options.follow = true; return "";
    case kNoWorker: options.noWorker = true; return "";
    case kPicker: options.picker = value; return "";
    case kOwnerPath: options.ownerPath = value; return "";
    case kNotice: options.notice = value; return "";
    case kFocusReturn: options.focusReturn = true; return "";
    case kUndoScope: options.undoScope = true; return "";
    case kDiagnostics: options.diagnostics = true; return "";
    case kLinger: {
      const auto seconds = parseSeconds(value);
      if (!seconds) return fail(result, "--linger: expected seconds >= 0, got " + value);
      options.lingerSeconds = *seconds;
      return "";
    }
    case kClientSize: {
      double width = 0, height = 0;
      char tail = 0;
      // The trailing %c detects leftovers: "800x600" fills two fields and passes, "800x600pt"
      // fills three and "800" only one, so both are refused. %lf can read infinities and NaN,
      // which the finite tests catch.
      if (std::sscanf(value.c_str(), "%lfx%lf%c", &width, &height, &tail) != 2 || !std::isfinite(width) ||
          !std::isfinite(height) || width <= 0 || height <= 0)
        return fail(result, "--client-size: expected WIDTHxHEIGHT in points, got " + value);
      options.clientSize = Json{{"width", width}, {"height", height}};
      return "";
    }
    case kClick:
      // With exceptions switched off, bad text yields a discarded value instead of a throw. Any
      // valid JSON is taken, not just an object, and it replaces the default click as a whole.
      options.click = Json::parse(value, nullptr, false);
      if (options.click.is_discarded()) return fail(result, "--click: not valid JSON: " + value);
      return "";
    case kTimeout: {
      const auto seconds = parseSeconds(value);
      // Zero is refused here, although --linger and --delay accept it.
      if (!seconds || *seconds == 0) return fail(result, "--timeout: expected seconds > 0, got " + value);
      options.timeoutSeconds = *seconds;
      return "";
    }
    case kDelay: {
      const auto pair = splitFileValue(value);
      // A failed split also leaves seconds empty, so the one test below covers both halves and
      // pair is set wherever it is dereferenced.
      const auto seconds = pair ? parseSeconds(pair->second) : std::nullopt;
      if (!seconds) return fail(result, "--delay: expected FILE=SECONDS (task, begin or click), got " + value);
      // The enum's value is the index into files. "begin=1.5" sets only the delay of begin.json
      // and leaves its fault alone.
      options.files[static_cast<std::size_t>(pair->first)].delaySeconds = *seconds;
      return "";
    }
    case kOmit: {
      const auto file = parseFile(value);
      if (!file) return fail(result, "--omit: expected task, begin or click, got " + value);
      // --omit and --corrupt share one fault slot per file, so a file has a single fault and the
      // later option wins.
      options.files[static_cast<std::size_t>(*file)].fault = Fault::Omit;
      return "";
    }
    case kCorrupt: {
      const auto pair = splitFileValue(value);
      if (!pair) return fail(result, "--corrupt: expected FILE=FAULT (task, begin or click), got " + value);
      for (const auto& [fault, name] : kFaultNames) {
        // Skipping Omit makes "task=omit" end as an unknown fault; leaving a file out is asked for
        // with --omit.
        if (name != pair->second || fault == Fault::Omit) continue;
        if (fault == Fault::NoKind && pair->first != PluginFile::Task)
          return fail(result, "--corrupt: no-kind applies to task only");
        if (fault == Fault::ClickNotObject && pair->first != PluginFile::Click)
          return fail(result, "--corrupt: click-not-object applies to click only");
        options.files[static_cast<std::size_t>(pair->first)].fault = fault;
        return "";
      }
      return fail(result, "--corrupt: unknown fault " + pair->second + " (see --help)");
    }
    case kSigterm:
      for (const auto& [phase, name] : kPhaseNames) {
        if (name != value) continue;
        options.sigtermAt = phase;
        return "";
      }
      return fail(result, "--sigterm-at: unknown phase " + value + " (see --help)");
    default:
      // Each id in the option table has a case above, so this is reached only if a row is added
      // without one.
      return fail(result, "unknown option (see --help)");
  }
}

}  // namespace

// On an error or a help request the options may be only partly filled, so the caller must look at
// status first.
ParseResult parseOptions(int argc, char** argv) {
  ParseResult result;
  // Set before the loop so that --click can replace it. The usage text spells out the same default
  // and must change with it.
  result.options.click = Json{{"point", {{"x", 800.0}, {"y", 450.0}}},
                              {"clientSize", {{"width", 1600.0}, {"height", 900.0}}}};
  optind = 0;  // a full reset, so that the parser can run more than once
  opterr = 0;  // errors are reported here, in one format
  while (true) {
    // By default getopt_long moves other arguments behind the options, so KIND may stand anywhere
    // and is found from optind on once the loop ends.
    const int id = getopt_long(argc, argv, "h", kLongOptions, nullptr);
    if (id == -1) break;
    if (id == 'h') {
      result.status = ParseStatus::Help;
      continue;
    }
    if (id == '?' || id == ':') {
      const std::string given = argv[optind - 1];
      // For a long option that lacks its value, optopt holds the id, such as 256 for --worker,
      // which is no character to print. The "--" test therefore shows the argument itself; a lone
      // "-x" is reported by its letter.
      fail(result, optopt == 0 || given.rfind("--", 0) == 0
                       ? "unknown option or missing value: " + given
                       : std::string("unknown option -") + static_cast<char>(optopt));
      return result;
    }
    // optarg is null for options that take no value, and a std::string must not be built from
    // null.
    if (!apply(result, id, optarg ? optarg : "").empty()) return result;
  }
  // Comes before the remaining checks, so --help works without a KIND or the picker's companions.
  if (result.status == ParseStatus::Help) return result;
  // An empty --picker value counts as no picker.
  const bool picking = !result.options.picker.empty();
  if (picking && result.options.ownerPath.empty()) {
    fail(result, "--picker needs --owner-path (the renderer's executable path)");
    return result;
  }
  if (picking && result.options.noWorker && result.options.clientSize.is_null()) {
    fail(result, "--no-worker needs --client-size (no anchor tells the picture area)");
    return result;
  }
  // Refuses picker settings that would have no effect. --linger 0 passes, as it asks for nothing;
  // --follow isn't listed because it works without the picker too.
  if (!picking && (result.options.noWorker || result.options.notice || result.options.focusReturn || result.options.undoScope ||
                   result.options.diagnostics || !result.options.ownerPath.empty() ||
                   !result.options.clientSize.is_null() || result.options.lingerSeconds > 0)) {
    fail(result, "the picker's options need --picker");
    return result;
  }
  // With the picker the plug-in warms a worker up on the key press, so that is the natural kind.
  if (picking && argc == optind) {
    // Only when no KIND was given; an explicit one goes through the count check below and is kept.
    result.options.kind = "warm_host";
    return result;
  }
  if (argc - optind != 1) {
    fail(result, argc - optind == 0 ? "missing task kind (warm_host, capture_host or snapshot)"
                                    : "expected one task kind, got more arguments");
    return result;
  }
  // Taken without comparing it to the known kinds, so that the worker's refusal of an odd one can
  // be tried.
  result.options.kind = argv[optind];
  return result;
}

std::string usageText(const std::string& program) {
  std::string text = "Usage: ";
  text.append(program).append(R"( [OPTIONS] KIND

Plays the plug-in's side of one query-worker request: creates a private job
directory, writes task.json, starts the worker as its child, answers its files
(begin.json after warm-ready.json, click.json after snapshot.json) and prints
the request as a timeline. KIND goes into task.json: warm_host, capture_host or
snapshot (any other text is passed through, to test the worker's refusal).

Options:
  --worker PATH        query-worker to run (default: found beside plugin-sim)
  --cli PATH           D5 command-line tool for the worker (default: d5-sim beside)
  --mode MODE          worker mode argument (default: task)
  --request ID         request id (default: a fresh 32-digit lower-case hex id)
  --host-pid TEXT      SketchUp pid argument (default: plugin-sim's own pid)
  --click JSON         the "click" member of click.json
                       (default: {"clientSize":{"height":900.0,"width":1600.0},
                                  "point":{"x":800.0,"y":450.0}})
  --delay FILE=SECS    publish FILE (task, begin, click) SECS after its cue;
                       a delayed task.json is written after the launch
  --omit FILE          never write FILE
  --corrupt FILE=FAULT write FILE wrongly; FAULT is one of: wrong-request,
                       no-request, no-kind (task), not-object, not-json, empty,
                       oversized, symlink, directory, click-not-object (click),
                       foreign-owner (owned by nobody; needs root)
  --sigterm-at PHASE   send SIGTERM to the worker at: launch, warm-ready (after
                       warm-ready.json appears), begin (after begin.json is
                       published), snapshot (after snapshot.json appears),
                       click (after click.json is published)
  --timeout SECS       end the worker when it runs longer (default: 240): SIGTERM,
                       then SIGKILL 5 seconds later
  --tmpdir DIR         create the job directory in DIR (default: $TMPDIR or /tmp)
  --keep               keep the job directory and print its path
  --json               print one JSON document instead of the timeline
  --quiet              print nothing; the exit status tells the outcome
  --follow             print each event the moment it happens (a timeline line,
                       or with --json one JSON object per line), then the usual
                       output at the end
  -h, --help           show this help

The picker's side (a whole pick, KIND defaults to warm_host):
  --picker PATH        run view-picker PATH as our child with a fresh nonce, its
                       configuration and control file in a private directory, and
                       answer its events as the plug-in: armed after "activate"
                       (and the worker started), begin.json and an approval after
                       "begin" (the render rectangle from snapshot.json),
                       click.json after "click", a resume after a replace click
  --owner-path PATH    the renderer's executable path (required with --picker)
  --client-size WxH    the client size the approvals name, in points (default:
                       the anchor's logicalClientSize)
  --notice TEXT        post a notice with TEXT once the capture is ready
  --focus-return       ask for the focus to go back to the renderer after each
                       capture closes
  --undo-scope         after a click, allow Control-Z in that window for 60 s
  --diagnostics        switch on the picker's diagnostic events
  --linger SECS        keep the picker running SECS after the pick is over (the
                       worker ended, or with --no-worker the first capture
                       closed; default: 0)
  --no-worker          the picker alone: no job directory's files; approvals
                       name the whole client area of --client-size (required)

Exit status: 0 the request succeeded ("result.json" with "ok" true and the
request id, worker exit status 0; with --picker also a capture closed as
"captured" whose click came back in the result); 1 it failed (or could not be
run); 2 usage error.
)");
  return text;
}

// Gives the names that parseFile compares against, so a change here also changes what the options
// accept.
std::string fileName(PluginFile file) {
  switch (file) {
    case PluginFile::Task: return "task.json";
    case PluginFile::Begin: return "begin.json";
    case PluginFile::Click: return "click.json";
  }
  return "";
}

// A fault without a row in the table, including the state of no fault, gives "none".
std::string faultName(Fault fault) {
  for (const auto& [known, name] : kFaultNames) {
    if (known == fault) return name;
  }
  return "none";
}

std::string phaseName(Phase phase) {
  for (const auto& [known, name] : kPhaseNames) {
    if (known == phase) return name;
  }
  return "never";
}

}  // namespace pluginsim
