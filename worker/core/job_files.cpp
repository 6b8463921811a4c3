#include "job_files.h"

#include "descriptor.h"
#include "failure.h"
#include "scope_guard.h"
#include "platform/uuid.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace tavisk {

namespace {

constexpr std::size_t kReadChunk = 16384;

bool isPlainName(const std::string& name) {
  return name.find('/') == std::string::npos && name.find("..") == std::string::npos;
}

// The path without trailing separators and "." components. A trailing "/" or "/." makes the system
// follow a final symbolic link, which is exactly what the directory check must see.
std::string withoutTrailingDots(std::string path) {
  for (;;) {
    if (path.size() > 1 && path.ends_with('/')) {
      path.pop_back();
    } else if (path.size() > 2 && path.ends_with("/.")) {
      path.resize(path.size() - 2);
    } else {
      return path;
    }
  }
}

// Where an open directory is now, or nothing when the system cannot tell.
std::optional<std::string> currentPath(int directory) {
#if defined(__APPLE__)
  char path[PATH_MAX];
  if (fcntl(directory, F_GETPATH, path) == -1) return std::nullopt;
  return std::string(path);
#else
  char path[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(directory);
  const ssize_t length = readlink(link.c_str(), path, sizeof path);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof path) return std::nullopt;
  return std::string(path, static_cast<std::size_t>(length));
#endif
}

}  // namespace

JobFiles::JobFiles(const std::string& path) : root_(canonical(path)), held_(std::make_shared<Held>()) {
  struct stat status {};
  const std::string last = withoutTrailingDots(path);
  const bool privateDirectory = lstat(last.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
                                status.st_uid == getuid() && (status.st_mode & 0777) == 0700;
  need(privateDirectory, "Task directory must be private and owned");
  // The handle must be the directory just checked, not whatever took its place since.
  held_->directory = Descriptor(open(last.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat opened {};
  const bool same = held_->directory.valid() && fstat(directory(), &opened) == 0 && opened.st_dev == status.st_dev &&
                    opened.st_ino == status.st_ino;
  need(same, "Task directory must be private and owned");
}

std::string JobFiles::path(const std::string& name) const {
  std::string full = currentPath(directory()).value_or(root_);
  full.append("/").append(name);
  return full;
}

bool JobFiles::exists(const std::string& name) const {
  struct stat status {};
  return fstatat(directory(), name.c_str(), &status, 0) == 0;
}

Json JobFiles::read(const std::string& name, std::size_t limit) const {
  need(isPlainName(name), "Invalid file name");
  // Non-blocking, so that a FIFO planted under the name cannot hold the open; the regular-file check
  // below then refuses it.
  const Descriptor file(openat(directory(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  need(file.get() >= 0, "Cannot open task input");

  struct stat status {};
  const bool acceptable = fstat(file.get(), &status) == 0 && S_ISREG(status.st_mode) &&
                          status.st_uid == getuid() && status.st_size >= 0 &&
                          static_cast<std::size_t>(status.st_size) <= limit;
  need(acceptable, "Task input invalid or oversized");

  return parseJson(readLimited(file.get(), limit));
}

std::string readLimited(int fd, std::size_t limit) {
  std::string text;
  char chunk[kReadChunk];
  for (;;) {
    const ssize_t count = ::read(fd, chunk, sizeof chunk);
    if (count == 0) return text;
    if (count < 0) {
      need(errno == EINTR, "Input read failed");
      continue;
    }
    text.append(chunk, static_cast<std::size_t>(count));
    need(text.size() <= limit, "Input grew beyond limit");
  }
}

void JobFiles::write(const std::string& name, const Json& value, std::size_t limit) const {
  need(isPlainName(name), "Invalid output name");
  const std::string text = encodeJson(value);
  need(text.size() <= limit, "Output exceeds limit");

  std::string temporary = ".";
  temporary.append(platform::uuidText());
  const Descriptor file(
      openat(directory(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  need(file.valid(), "Cannot create output");
  // A write that fails leaves no temporary file behind.
  ScopeGuard removeTemporary([&] { unlinkat(directory(), temporary.c_str(), 0); });

  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t count = ::write(file.get(), text.data() + written, text.size() - written);
    if (count < 0 && errno == EINTR) continue;
    need(count > 0, "Output write failed");
    written += static_cast<std::size_t>(count);
  }
  need(renameat(directory(), temporary.c_str(), directory(), name.c_str()) == 0, "Output publish failed");
  removeTemporary.dismiss();
}

const DirectoryWatch& JobFiles::watch() const {
  std::call_once(held_->watchOpened, [this] { held_->watch.emplace(directory()); });
  return *held_->watch;
}

void waitFile(const JobFiles& files, const std::string& name, double seconds) {
  const double deadline = monotonic() + seconds;
  // Changes seen before this wait (the worker's own files among them) are forgotten before the first
  // look; a file created after it still wakes the wait.
  const DirectoryWatch& watch = files.watch();
  watch.drain();
  for (;;) {
    if (files.exists(name)) {
      cancelled();
      return;
    }
    cancelled();
    if (!(deadline > monotonic())) {
      std::string message = "Timed out waiting for ";
      message.append(name);
      throw Failure(message);
    }
    watch.pause();
  }
}

}  // namespace tavisk
