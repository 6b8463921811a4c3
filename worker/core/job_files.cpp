#include "job_files.h"

#include "failure.h"
#include "base/atomic_publish.h"
#include "base/bounded_read.h"
#include "platform/uuid.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace tavisk {

namespace {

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

// The worker's fixed message for each way a bounded read refuses a file.
[[noreturn]] void refuse(const base::ReadError& error) {
  switch (error.fault()) {
    case base::ReadFault::Open: throw Failure("Cannot open task input");
    case base::ReadFault::Unsuitable: throw Failure("Task input invalid or oversized");
    case base::ReadFault::Read: throw Failure("Input read failed");
    case base::ReadFault::Grew: throw Failure("Input grew beyond limit");
  }
  throw Failure("Input read failed");
}

}  // namespace

JobFiles::JobFiles(const std::string& path) : root_(canonical(path)), held_(std::make_shared<Held>()) {
  struct stat status {};
  const std::string last = withoutTrailingDots(path);
  const bool privateDirectory = lstat(last.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
                                status.st_uid == getuid() && (status.st_mode & 0777) == 0700;
  need(privateDirectory, "Task directory must be private and owned");
  // The handle must be the directory just checked, not whatever took its place since.
  held_->directory = base::Descriptor(open(last.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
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
  // A regular file of the user's, never through a final link, read no further than the limit; a
  // FIFO planted under the name can neither hold the open nor be read.
  const base::ReadRules rules{limit, base::FinalLink::Refuse, base::Owner::CurrentUser};
  std::string text;
  try {
    text = base::readRegularFile(directory(), name, rules);
  } catch (const base::ReadError& error) {
    refuse(error);
  }
  return parseJson(text);
}

std::string readLimited(int fd, std::size_t limit) {
  try {
    return base::readToEnd(fd, limit);
  } catch (const base::ReadError& error) {
    refuse(error);
  }
}

void JobFiles::write(const std::string& name, const Json& value, std::size_t limit) const {
  need(isPlainName(name), "Invalid output name");
  const std::string text = encodeJson(value);
  need(text.size() <= limit, "Output exceeds limit");

  std::string temporary = ".";
  temporary.append(platform::uuidText());
  // A write that fails leaves no temporary file behind.
  std::optional<base::PendingFile> file;
  try {
    file.emplace(directory(), temporary, 0600);
  } catch (const base::SystemError&) {
    throw Failure("Cannot create output");
  }
  try {
    file->write(text);
    file->close();
  } catch (const base::SystemError&) {
    throw Failure("Output write failed");
  }
  try {
    file->publish(name);
  } catch (const base::SystemError&) {
    throw Failure("Output publish failed");
  }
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
