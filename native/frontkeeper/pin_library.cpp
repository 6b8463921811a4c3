/*
 * Loads one build of the library for a test, forwards calls to its exports, and reads the symbol
 * tables of library files. The generated build rows are turned once into a table that lives for
 * the whole program, and each `PinLibrary` points into it. The constructor resets the simulation
 * and opens the library; each call then looks its export up by prefix and suffix; the destructor
 * resets again before unloading. A missing export becomes a test failure and a fallback value, not
 * a crash.
 */
#include "pin_library.h"

#include <cstdio>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

#include "sim_application.h"

namespace frontkeeper::testing {

namespace {

// The keys the diagnostics report, by feature; without engagement there are no diagnostics.
std::vector<std::string> diagnosticsKeys(const Features& features) {
  // With every feature the list has 11 + 4 + 2 + 1 = 18 keys, and `timer` comes last in each case.
  if (!features.engagement) return {};
  std::vector<std::string> keys = {"bound", "pinned", "brush", "level", "original_level", "visible", "minimized",
      "key_is_panel", "key_number", "panel_number", "active"};
  if (features.rendererScope) keys.insert(keys.end(), {"hidden", "hides", "renderer_scoped", "renderer_front"});
  if (features.pickerScope) keys.insert(keys.end(), {"picker_front", "picker_scoped"});
  keys.emplace_back("timer");
  return keys;
}

}  // namespace

const std::vector<BuildInfo>& allBuilds() {
  // Built on first use and never changed afterwards, so the references and pointers handed out by
  // `buildInfo` stay valid.
  static const std::vector<BuildInfo> builds = [] {
    std::vector<BuildInfo> infos;
    for (const BuildRow& row : kBuildRows) {
      // The values follow the field order of `BuildInfo`. Several neighbours are plain strings, so
      // a swapped pair would still compile.
      infos.push_back({row.build, row.name, row.simPath, row.shippedPath, row.prefix, row.panelTitle, row.rule,
          row.features, std::vector<std::string>(row.exports.begin(), row.exports.end()),
          diagnosticsKeys(row.features)});
    }
    return infos;
  }();
  return builds;
}

const BuildInfo& buildInfo(Build build) {
  for (const BuildInfo& info : allBuilds()) {
    if (info.build == build) return info;
  }
  // A build without a row leaves nothing to return a reference to.
  std::abort();
}

std::vector<Build> everyBuild() {
  std::vector<Build> builds;
  for (const BuildInfo& info : allBuilds()) builds.push_back(info.build);
  return builds;
}

std::vector<Build> buildsWith(bool Features::*feature) {
  std::vector<Build> builds;
  for (const BuildInfo& info : allBuilds()) {
    if (info.features.*feature) builds.push_back(info.build);
  }
  return builds;
}

const std::vector<std::string>& allExportSuffixes() {
  static const std::vector<std::string> names(std::begin(kEveryExport), std::end(kEveryExport));
  return names;
}

PinLibrary::PinLibrary(Build build) : info_(&buildInfo(build)) {
  platform::sim::reset();
  // `RTLD_NOW` makes an unresolved symbol fail here rather than in the middle of a test, and
  // `RTLD_LOCAL` keeps the exports out of the global symbol scope. After a failure the handle
  // stays null and every lookup gives null.
  handle_ = dlopen(info_->path, RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    ADD_FAILURE() << "cannot load " << info_->path << ": " << dlerror();
  }
}

PinLibrary::~PinLibrary() {
  // Observers and timers hold code of the library: drop them before the code goes.
  platform::sim::reset();
  if (handle_ == nullptr) return;
  dlclose(handle_);
  // A library that stayed loaded would carry its state into the next test.
  void* still = dlopen(info_->path, RTLD_NOW | RTLD_NOLOAD);
  if (still != nullptr) {
    dlclose(still);
    ADD_FAILURE() << info_->path << " stayed loaded after dlclose";
  }
}

bool PinLibrary::has(const std::string& suffix) const { return symbol(suffix) != nullptr; }

void* PinLibrary::symbol(const std::string& suffix) const {
  // With glibc a null handle means the default search scope, so `dlsym` could find a symbol from
  // elsewhere in the process.
  if (handle_ == nullptr) return nullptr;
  std::string name = info_->prefix;
  name.append(suffix);
  return dlsym(handle_, name.c_str());
}

namespace {

// `F` must match the export's real signature, as the cast checks nothing. Unlike `has`, a missing
// symbol is reported as a failure.
template <typename F>
F need(const PinLibrary& lib, const char* suffix) {
  void* address = lib.symbol(suffix);
  if (address == nullptr) {
    ADD_FAILURE() << lib.info().name << " build lacks " << suffix;
    return nullptr;
  }
  return reinterpret_cast<F>(address);
}

}  // namespace

// Both outcomes return from the calling method. The fallback -100 is none of the results the tests
// expect, so a missing export cannot pass for a refusal (0) or an unbound state (-1).
#define CALL_OR(fallback, type, suffix, ...)                 \
  do {                                                       \
    auto f = need<type>(*this, suffix);                      \
    return f ? f(__VA_ARGS__) : fallback;                    \
  } while (0)

int PinLibrary::bind(const char* title) const { CALL_OR(-100, int (*)(const char*), "bind", title); }
// Without a result there is no fallback to give, so the void exports do the lookup themselves.
void PinLibrary::release() const {
  if (auto f = need<void (*)()>(*this, "release")) f();
}
int PinLibrary::set(int pinned) const { CALL_OR(-100, int (*)(int), "set", pinned); }
int PinLibrary::brush(int active) const { CALL_OR(-100, int (*)(int), "brush_active", active); }
int PinLibrary::rendererScope(int pid, const char* path) const {
  CALL_OR(-100, int (*)(int, const char*), "renderer_scope", pid, path);
}
int PinLibrary::pickerScope(int pid, const char* path) const {
  CALL_OR(-100, int (*)(int, const char*), "picker_scope", pid, path);
}
int PinLibrary::keepFront() const { CALL_OR(-100, int (*)(), "keep_front"); }
int PinLibrary::status() const { CALL_OR(-100, int (*)(), "status"); }
std::int64_t PinLibrary::level() const { CALL_OR(-100, std::int64_t (*)(), "level"); }
void PinLibrary::captureFocus() const {
  if (auto f = need<void (*)()>(*this, "capture_focus")) f();
}
int PinLibrary::raise() const { CALL_OR(-100, int (*)(), "raise"); }
int PinLibrary::frontState() const { CALL_OR(-100, int (*)(), "front_state"); }
int PinLibrary::minimized() const { CALL_OR(-100, int (*)(), "minimized"); }
const char* PinLibrary::diagnostics() const { CALL_OR(nullptr, const char* (*)(), "diagnostics"); }

// Joining before the return lets `work` capture the caller's locals by reference. An exception
// leaving `work` would end the process.
void onOtherThread(const std::function<void()>& work) {
  std::thread thread(work);
  thread.join();
}

namespace {

// Lines keep their newline, and one longer than 4095 characters arrives in pieces. If the pipe
// cannot be opened, the list is empty.
std::vector<std::string> commandLines(const std::string& command) {
  std::vector<std::string> lines;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return lines;
  char line[4096];
  while (std::fgets(line, sizeof line, pipe) != nullptr) lines.emplace_back(line);
  pclose(pipe);
  return lines;
}

}  // namespace

std::vector<std::string> definedDynamicSymbols(const std::string& path) {
  std::vector<std::string> names;
  for (const std::string& line : commandLines("nm -D --defined-only '" + path + "'")) {
    std::istringstream fields(line);
    std::vector<std::string> parts;
    for (std::string part; fields >> part;) parts.push_back(part);
    // The name is the last field whatever comes before it: "0000000000001139 T foo" gives "foo".
    if (!parts.empty()) names.push_back(parts.back());
  }
  return names;
}

std::vector<std::string> dynamicSection(const std::string& path) { return commandLines("readelf -d '" + path + "'"); }

}  // namespace frontkeeper::testing
