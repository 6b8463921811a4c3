#pragma once

#include "directory_watch.h"
#include "json_value.h"
#include "process_state.h"
#include "base/descriptor.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tavisk {

// The request's private job directory: the worker's only channel to the plug-in. Reads are bounded
// and never follow a final symbolic link; writes are published whole by one rename. The directory
// is held open from its acceptance on, and every file operation goes through that handle: a
// directory renamed or replaced by a link mid-run is still the one that was checked.
class JobFiles {
 public:
  // Accepts a directory owned by the user with permissions exactly 0700, or fails.
  explicit JobFiles(const std::string& path);

  // The resolved path the directory was accepted under.
  [[nodiscard]] const std::string& root() const { return root_; }
  // The name's full path where the accepted directory is now, for another process to open.
  [[nodiscard]] std::string path(const std::string& name) const;

  // Whether anything exists under the name (symbolic links followed). The name is not checked.
  [[nodiscard]] bool exists(const std::string& name) const;
  Json read(const std::string& name, std::size_t limit = inputLimit) const;
  void write(const std::string& name, const Json& value, std::size_t limit = resultLimit) const;

  // The one watch of the directory, opened by the first wait and shared by every copy of these job
  // files; it is closed only when the last copy goes, at the end of the run.
  [[nodiscard]] const DirectoryWatch& watch() const;

 private:
  // What every copy shares, and what is closed when the last copy goes.
  struct Held {
    base::Descriptor directory;
    std::once_flag watchOpened;
    std::optional<DirectoryWatch> watch;
  };

  [[nodiscard]] int directory() const { return held_->directory.get(); }

  std::string root_;
  std::shared_ptr<Held> held_;
};

// Reads an open descriptor to its end, failing with "Input grew beyond limit" as soon as more than
// `limit` bytes have arrived (a file may grow after it was measured) and "Input read failed" on a
// read error other than an interruption.
std::string readLimited(int fd, std::size_t limit);

// Returns once the name exists; fails with "Cancelled" or "Timed out waiting for <name>".
void waitFile(const JobFiles& files, const std::string& name, double seconds);

}  // namespace tavisk
