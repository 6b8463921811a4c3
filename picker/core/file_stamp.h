#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace picker {

// What tells one version of a file from another without reading it: replacing the file (a new
// inode), writing it or touching it changes at least one of these.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedNanos = 0;
  std::int64_t changedNanos = 0;
  // The file changed so recently that another change within the file system's clock tick could
  // leave every stamp as it is: such a file is read again however it looks.
  bool settled = false;
  bool sameVersion(const FileStamp& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modifiedNanos == other.modifiedNanos && changedNanos == other.changedNanos;
  }
};

// The file's stamp as stat sees it through symbolic links, or nothing when it cannot be had.
std::optional<FileStamp> fileStamp(const std::string& path);

}  // namespace picker
