// plugin-sim: a stand-in for the plug-in. Plays one query-worker request through the job
// directory and prints it as a timeline. See README.md and --help.
#include "handshake.h"
#include "options.h"
#include "platform/process.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The first candidate that exists, resolved; empty when none does.
std::string findBeside(const fs::path& own, std::initializer_list<const char*> candidates) {
  for (const char* candidate : candidates) {
    std::error_code error;
    const fs::path path = fs::canonical(own.parent_path() / candidate, error);
    if (!error && fs::is_regular_file(path, error)) return path.string();
  }
  return "";
}

int usageError(const std::string& program, const std::string& message) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", program.c_str(), message.c_str(),
               program.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string program = "plugin-sim";
  const pluginsim::ParseResult parsed = pluginsim::parseOptions(argc, argv);
  if (parsed.status == pluginsim::ParseStatus::Help) {
    std::fputs(pluginsim::usageText(program).c_str(), stdout);
    return 0;
  }
  if (parsed.status == pluginsim::ParseStatus::Error) return usageError(program, parsed.error);
  const pluginsim::Options& options = parsed.options;

  // Defaults for the build tree (tools/plugin-sim beside tools/d5-sim and worker/app) and for
  // an installed layout where all three sit in one directory.
  const fs::path own = platform::executablePath(::getpid()).value_or("");
  pluginsim::Programs programs{options.worker, options.cli};
  if (programs.worker.empty()) programs.worker = findBeside(own, {"query-worker", "../../worker/app/query-worker"});
  if (programs.cli.empty()) programs.cli = findBeside(own, {"d5-sim", "../d5-sim/d5-sim"});
  if (!options.noWorker) {
    if (programs.worker.empty()) return usageError(program, "cannot find query-worker beside plugin-sim; pass --worker");
    if (programs.cli.empty()) return usageError(program, "cannot find d5-sim beside plugin-sim; pass --cli");
  }

  pluginsim::Report report;
  try {
    report = pluginsim::runRequest(options, programs);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), error.what());
    return 1;
  }
  if (options.output == pluginsim::Output::JsonDocument) {
    const auto text = pluginsim::renderJson(report).dump(-1, ' ', false, pluginsim::Json::error_handler_t::replace);
    std::printf("%s\n", text.c_str());
  } else if (options.output == pluginsim::Output::Timeline) {
    const auto lines = options.follow ? pluginsim::EventLines::Omit : pluginsim::EventLines::Include;
    std::fputs(pluginsim::renderTimeline(report, lines).c_str(), stdout);
  }
  return report.succeeded() ? 0 : 1;
}
