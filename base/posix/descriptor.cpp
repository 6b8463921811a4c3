#include "base/descriptor.h"

#include "base/system_error.h"

#include <fcntl.h>
#include <unistd.h>

namespace base {

void Descriptor::reset(int fd) noexcept {
  // close() releases the descriptor even when it reports an error (EINTR included on Linux and
  // macOS), so it is never retried: the number may already belong to someone else.
  if (fd_ >= 0 && fd_ != fd) ::close(fd_);
  fd_ = fd;
}

void setNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags == -1 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == -1) throwSystemError("fcntl");
}

Descriptor openDirectory(const std::string& path) {
  Descriptor folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) throwSystemError("open");
  return folder;
}

}  // namespace base
