#include "file_stamp.h"

#include <algorithm>

#include <sys/stat.h>
#include <time.h>

namespace picker {

namespace {

// File times come from the kernel's coarse clock, a few milliseconds a tick; a second is far
// beyond any such tick.
constexpr std::int64_t kSettleNanos = 1'000'000'000;

std::int64_t nanos(const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

}  // namespace

std::optional<FileStamp> fileStamp(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  FileStamp stamp;
  stamp.device = static_cast<std::uint64_t>(info.st_dev);
  stamp.inode = static_cast<std::uint64_t>(info.st_ino);
  stamp.size = static_cast<std::int64_t>(info.st_size);
  stamp.modifiedNanos = nanos(info.st_mtim);
  stamp.changedNanos = nanos(info.st_ctim);
  // A clock set back makes every file look recent: read again rather than trust the stamps.
  std::int64_t age = nanos(now) - std::max(stamp.modifiedNanos, stamp.changedNanos);
  stamp.settled = age > kSettleNanos;
  return stamp;
}

}  // namespace picker
