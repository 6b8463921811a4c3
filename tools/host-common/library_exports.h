#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

// The libraries the host has loaded, as the plug-in loads them through its foreign-function
// interface: dlopen at run time, each export looked up by name and called with the C types of its
// signature.
namespace host_common {

// Where an export is called from.
enum class CallThread { Main, Other };

class LoadedLibraries {
 public:
  LoadedLibraries() = default;
  LoadedLibraries(const LoadedLibraries&) = delete;
  LoadedLibraries& operator=(const LoadedLibraries&) = delete;

  // The library's index, or the loader's message.
  std::optional<int> load(const std::string& path, std::string& error);
  bool unload(int index);
  nlohmann::json list() const;

  // Whether `name` is an export this host knows how to call (by its prefix and suffix).
  static bool isExportName(const std::string& name);
  // Calls the export with the words after its name, parsed by its signature; answers the JSON
  // line to print.
  nlohmann::json call(const std::string& name, const std::string& arguments, CallThread thread) const;

 private:
  struct Library {
    std::string path;
    void* handle = nullptr;
  };
  void* find(const std::string& name) const;

  std::vector<std::optional<Library>> libraries_;
};

}  // namespace host_common
