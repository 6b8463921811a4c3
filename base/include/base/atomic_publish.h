#pragma once

#include "base/descriptor.h"

#include <string>
#include <string_view>
#include <sys/types.h>

namespace base {

// A file written under a temporary name beside its final one and then published by one rename, so
// that a reader finds the old file or the whole new one, never a part. The temporary is removed on
// every way out that does not publish it. Every step throws SystemError naming its call.
class PendingFile {
 public:
  // Creates the temporary in the open directory, which the caller keeps open meanwhile: exclusive
  // (an existing name is refused), never through a final link, close-on-exec ("openat").
  PendingFile(int directory, std::string temporaryName, mode_t mode = 0600);
  // The same in the folder at the path, which is opened here and held ("open", then "openat").
  PendingFile(const std::string& folder, std::string temporaryName, mode_t mode = 0600);
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // The temporary's own descriptor, for a step such as fchown before publishing.
  [[nodiscard]] int descriptor() const { return file_.get(); }

  // Writes all the bytes, resuming interrupted and short writes ("write").
  void write(std::string_view bytes);
  // Closes the temporary, all written ("close": a late write error shows here). Publishing closes it
  // too when this was not called.
  void close();
  // Renames the temporary to `name` in the same directory ("renameat").
  void publish(const std::string& name);

 private:
  PendingFile(Descriptor folder, std::string temporaryName, mode_t mode);

  Descriptor folder_;
  int directory_ = -1;
  std::string temporary_;
  Descriptor file_;
  bool published_ = false;
};

// Writes and publishes the bytes at `path`, through the temporary `temporaryName` in its folder.
void publishFile(const std::string& path, std::string_view bytes, const std::string& temporaryName,
                 mode_t mode = 0600);

}  // namespace base
