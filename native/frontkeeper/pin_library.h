#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "frontkeeper_builds.h"

// One build of the pinning library, loaded with dlopen against the simulated application the way
// the host loads it, with its exports looked up by name. Test support only.
namespace frontkeeper::testing {

// The builds come from builds.cmake, through the generated table.
struct BuildInfo {
  Build build;
  const char* name;
  const char* path;          // the twin against the simulated application
  const char* shippedPath;   // the build as it ships, linked with the GTK backend
  const char* prefix;
  const char* panelTitle;
  Rule rule;
  Features features;
  std::vector<std::string> exports;  // without the prefix
  std::vector<std::string> diagnosticsKeys;  // empty without diagnostics
};

const std::vector<BuildInfo>& allBuilds();
const BuildInfo& buildInfo(Build build);

// The parameters of the tests that run over builds: every build, or those with a feature.
std::vector<Build> everyBuild();
std::vector<Build> buildsWith(bool Features::*feature);

// Every export name of any build, without prefix.
const std::vector<std::string>& allExportSuffixes();

class PinLibrary {
 public:
  // Starts a fresh simulated application, then loads the build.
  explicit PinLibrary(Build build);
  // Drops everything the library registered with the application, then unloads it, so that the
  // next load starts from a fresh state record.
  ~PinLibrary();
  PinLibrary(const PinLibrary&) = delete;
  PinLibrary& operator=(const PinLibrary&) = delete;

  const BuildInfo& info() const { return *info_; }
  bool has(const std::string& suffix) const;
  void* symbol(const std::string& suffix) const;

  int bind(const char* title) const;
  void release() const;
  int set(int pinned) const;
  int brush(int active) const;
  int rendererScope(int pid, const char* path) const;
  int pickerScope(int pid, const char* path) const;
  int keepFront() const;
  int status() const;
  std::int64_t level() const;
  void captureFocus() const;
  int raise() const;
  int frontState() const;
  int minimized() const;
  const char* diagnostics() const;

 private:
  const BuildInfo* info_;
  void* handle_ = nullptr;
};

// Runs `work` on a thread other than the main thread and waits for it.
void onOtherThread(const std::function<void()>& work);

// The names `nm -D --defined-only` lists for a shared library.
std::vector<std::string> definedDynamicSymbols(const std::string& path);
// The lines `readelf -d` prints for a shared library's dynamic section.
std::vector<std::string> dynamicSection(const std::string& path);

// Size of the 64-bit results as the C headers declare them, computed by a C file.
extern "C" int tavisk_c_headers_result_sizes(void);

}  // namespace frontkeeper::testing
