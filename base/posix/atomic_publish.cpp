#include "base/atomic_publish.h"

#include "base/system_error.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <utility>

namespace base {

namespace {

// The folder and the last name of a path; "." for a path without a folder.
std::pair<std::string, std::string> split(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

}  // namespace

PendingFile::PendingFile(int directory, std::string temporaryName, mode_t mode)
    : directory_(directory), temporary_(std::move(temporaryName)) {
  file_ = Descriptor(
      ::openat(directory_, temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!file_.valid()) throwSystemError("openat");
}

PendingFile::PendingFile(const std::string& folder, std::string temporaryName, mode_t mode)
    : PendingFile(openDirectory(folder), std::move(temporaryName), mode) {}

PendingFile::PendingFile(Descriptor folder, std::string temporaryName, mode_t mode)
    : PendingFile(folder.get(), std::move(temporaryName), mode) {
  folder_ = std::move(folder);
}

PendingFile::~PendingFile() {
  if (published_) return;
  file_.reset();
  // Nothing is left of a write that did not publish. Failing to remove it cannot be helped here.
  ::unlinkat(directory_, temporary_.c_str(), 0);
}

void PendingFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t count = ::write(file_.get(), bytes.data(), bytes.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) throwSystemError("write");
    if (count == 0) throw SystemError("write", EIO);
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
}

void PendingFile::close() {
  if (!file_.valid()) return;
  // close() reports a write the system could not complete; the descriptor is gone either way.
  if (::close(file_.release()) != 0 && errno != EINTR) throwSystemError("close");
}

void PendingFile::publish(const std::string& name) {
  close();
  if (::renameat(directory_, temporary_.c_str(), directory_, name.c_str()) != 0) throwSystemError("renameat");
  published_ = true;
}

void publishFile(const std::string& path, std::string_view bytes, const std::string& temporaryName, mode_t mode) {
  const auto [folder, name] = split(path);
  PendingFile file(folder, temporaryName, mode);
  file.write(bytes);
  file.publish(name);
}

}  // namespace base
