/*
 * Runs the host's line protocol: a command line is split into a verb and the rest, then sent to
 * the loaded libraries, to the toolkit, or answered here, and the result leaves through emit.
 * Exported names are tried first, then the built-in verbs, and what remains goes to the toolkit's
 * windowCommand. Libraries loaded at the start and by command share one LoadedLibraries, so later
 * calls and unloads see both.
 */
#include "host_commands.h"

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace host_common {
namespace {

double threadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace

void emit(const nlohmann::json& line) {
  // Library or window text may hold invalid UTF-8, on which dump would throw by default; replace
  // substitutes those bytes. Newlines inside strings are escaped, so the answer stays on one line.
  std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void emitUsageError(const std::string& error) { emit({{"event", "usage_error"}, {"error", error}}); }

void emitNoDisplay() { emit({{"event", "no_display"}, {"error", "cannot open the X11 display"}}); }

void HostCommands::loadAtStart(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    std::string error;
    // A failed load is reported and the loop goes on to the next path.
    if (auto index = libraries_.load(path, error)) {
      emit({{"event", "loaded"}, {"path", path}, {"index", *index}});
    } else {
      emit({{"event", "load_failed"}, {"path", path}, {"error", error}});
    }
  }
}

void HostCommands::announceReady() {
  emit({{"event", "ready"}, {"pid", static_cast<long>(getpid())}, {"windows", toolkit_.windows()}});
}

void HostCommands::command(const std::string& line) {
  // Without a space, find gives npos and the whole line is the verb. A blank line, or one that
  // starts with a space, has an empty verb and gets no answer.
  std::string verb = line.substr(0, line.find(' '));
  std::string rest = verb.size() < line.size() ? line.substr(verb.size() + 1) : "";
  if (verb.empty()) return;
  if (LoadedLibraries::isExportName(verb)) return emit(libraries_.call(verb, rest, CallThread::Main));
  if (verb == "thread") {
    // The rest is split once more: "thread NAME a b" calls NAME with "a b".
    std::string name = rest.substr(0, rest.find(' '));
    std::string args = name.size() < rest.size() ? rest.substr(name.size() + 1) : "";
    return emit(libraries_.call(name, args, CallThread::Other));
  }
  if (verb == "load") {
    std::string error;
    auto index = libraries_.load(rest, error);
    if (!index) return emit({{"ok", false}, {"error", error}});
    return emit({{"ok", true}, {"index", *index}});
  }
  if (verb == "unload") {
    char* end = nullptr;
    const long index = std::strtol(rest.c_str(), &end, 10);
    // The empty check is needed because strtol reads "" as 0 and leaves end on the terminator,
    // which would unload library 0.
    if (rest.empty() || *end != '\0' || !libraries_.unload(static_cast<int>(index))) {
      return emit({{"ok", false}, {"error", "no loaded library " + rest}});
    }
    return emit({{"ok", true}});
  }
  if (verb == "libraries") return emit({{"ok", true}, {"libraries", libraries_.list()}});
  if (verb == "windows") return emit({{"ok", true}, {"windows", toolkit_.windows()}});
  if (verb == "settle") {
    toolkit_.settle();
    return emit({{"ok", true}});
  }
  if (verb == "bench_keep_front") return emit(benchKeepFront(rest));
  if (verb == "web") return emit(toolkit_.web());
  if (verb == "colour_dialogs") return emit(toolkit_.colourDialogs());
  if (verb == "idle_timer") {
    // A timer that does nothing, the floor against which a library's own timer is measured.
    const long millis = std::strtol(rest.c_str(), nullptr, 10);
    // Text that is no number reads as 0 and is refused here too.
    if (millis <= 0) return emit({{"ok", false}, {"error", "idle_timer takes a positive interval in ms"}});
    toolkit_.startIdleTimer(millis);
    return emit({{"ok", true}});
  }
  if (verb == "crash") std::abort();
  if (verb == "quit") {
    emit({{"ok", true}});
    toolkit_.quit();
    return;
  }
  emit(toolkit_.windowCommand(verb, rest));
}

// Runs the maintenance pass N times back to back: its CPU time and the X requests it sent.
nlohmann::json HostCommands::benchKeepFront(const std::string& count) {
  const long passes = std::strtol(count.c_str(), nullptr, 10);
  if (passes <= 0) return {{"ok", false}, {"error", "bench_keep_front takes a positive count"}};
  // One pass outside the measurement shows that the call works and keeps first-call costs out of
  // the figures; its failure becomes the answer.
  nlohmann::json warmUp = libraries_.call("zq_pin_keep_front", "", CallThread::Main);
  if (!warmUp.value("ok", false)) return warmUp;
  // The request counter is read outside the CPU interval, so reading it adds nothing to the time.
  const unsigned long requestsBefore = toolkit_.nextXRequest();
  const double cpuBefore = threadCpuSeconds();
  for (long i = 0; i < passes; ++i) libraries_.call("zq_pin_keep_front", "", CallThread::Main);
  const double cpu = threadCpuSeconds() - cpuBefore;
  const unsigned long requests = toolkit_.nextXRequest() - requestsBefore;
  // For instance, 0.002 s of CPU over 1000 passes is 2 µs per pass, while requests is the total
  // for all passes.
  return {{"ok", true}, {"passes", passes}, {"cpu_us_per_pass", cpu * 1e6 / static_cast<double>(passes)},
          {"requests", requests}};
}

}  // namespace host_common
