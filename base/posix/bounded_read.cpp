#include "base/bounded_read.h"

#include "base/descriptor.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace base {

namespace {

constexpr std::size_t kReadChunk = 16384;

int openFlags(const ReadRules& rules) {
  // Non-blocking, so that a FIFO planted under the name cannot hold the open; the regular-file check
  // then refuses it. No terminal becomes ours by being opened.
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  if (rules.finalLink == FinalLink::Refuse) flags |= O_NOFOLLOW;
  return flags;
}

// The errno that names why the open file is refused, or 0 when it is acceptable.
int refusal(const struct stat& status, const ReadRules& rules) {
  if (S_ISDIR(status.st_mode)) return EISDIR;
  if (!S_ISREG(status.st_mode)) return EINVAL;
  if (rules.owner == Owner::CurrentUser && status.st_uid != ::getuid()) return EPERM;
  if (status.st_size < 0 || static_cast<std::size_t>(status.st_size) > rules.limit) return EFBIG;
  return 0;
}

std::string readOpened(const Descriptor& file, const ReadRules& rules) {
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) throw ReadError(ReadFault::Unsuitable, "fstat", errno);
  if (const int refused = refusal(status, rules); refused != 0) throw ReadError(ReadFault::Unsuitable, "fstat", refused);
  return readToEnd(file.get(), rules.limit);
}

}  // namespace

std::string readRegularFile(const std::string& path, const ReadRules& rules) {
  const Descriptor file(::open(path.c_str(), openFlags(rules)));
  if (!file.valid()) throw ReadError(ReadFault::Open, "open", errno);
  return readOpened(file, rules);
}

std::string readRegularFile(int directory, const std::string& name, const ReadRules& rules) {
  const Descriptor file(::openat(directory, name.c_str(), openFlags(rules)));
  if (!file.valid()) throw ReadError(ReadFault::Open, "openat", errno);
  return readOpened(file, rules);
}

std::string readToEnd(int fd, std::size_t limit) {
  std::string text;
  char chunk[kReadChunk];
  for (;;) {
    const ssize_t count = ::read(fd, chunk, sizeof chunk);
    if (count == 0) return text;
    if (count < 0) {
      if (errno == EINTR) continue;
      throw ReadError(ReadFault::Read, "read", errno);
    }
    text.append(chunk, static_cast<std::size_t>(count));
    // The file may have grown since it was measured.
    if (text.size() > limit) throw ReadError(ReadFault::Grew, "read", EFBIG);
  }
}

}  // namespace base
