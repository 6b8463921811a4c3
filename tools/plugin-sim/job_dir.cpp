#include "job_dir.h"

#include "platform/clock.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace pluginsim {

namespace {

std::runtime_error systemError(const std::string& what, const std::string& path) {
  std::string message = what;
  message.append(" ").append(path).append(": ").append(std::strerror(errno));
  return std::runtime_error(message);
}

void writeAll(int fd, const std::string& text, const std::string& path) {
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t count = ::write(fd, text.data() + written, text.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) throw systemError("cannot write", path);
    written += static_cast<std::size_t>(count);
  }
}

}  // namespace

JobDirectory::JobDirectory(const std::string& parent, Keep keep) : keep_(keep) {
  std::string base = parent;
  if (base.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    base = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  }
  // A resolved path, so that the worker's argument and the timeline name the same place; a parent
  // that cannot be resolved is left as given for mkdtemp to report.
  std::error_code error;
  const auto resolved = std::filesystem::canonical(base, error);
  if (!error) base = resolved.string();
  std::string pattern = base;
  pattern.append("/plugin-sim.XXXXXX");
  // mkdtemp makes a fresh name with mode 0700, which is exactly what the worker demands.
  if (::mkdtemp(pattern.data()) == nullptr) throw systemError("cannot create job directory in", base);
  path_ = pattern;
}

JobDirectory::~JobDirectory() {
  if (keep_ == Keep::Yes) return;
  std::error_code ignored;
  // remove_all does not follow symbolic links, so a link planted inside removes only the link.
  std::filesystem::remove_all(path_, ignored);
}

double JobDirectory::publish(const std::string& name, const std::string& text, std::optional<uid_t> owner) const {
  std::string temporary = path_;
  temporary.append("/.plugin-sim-").append(name).append(".tmp");
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw systemError("cannot create", temporary);
  try {
    writeAll(fd, text, temporary);
    if (owner && ::fchown(fd, *owner, static_cast<gid_t>(-1)) != 0) throw systemError("cannot change the owner of", temporary);
  } catch (...) {
    ::close(fd);
    ::unlink(temporary.c_str());
    throw;
  }
  ::close(fd);
  // Taken before the rename rather than after it returns: a reader woken by the rename on another
  // core may otherwise seem to have seen the file before it was there.
  const double published = platform::uptimeSeconds();
  if (::rename(temporary.c_str(), file(name).c_str()) != 0) {
    const auto error = systemError("cannot publish", file(name));
    ::unlink(temporary.c_str());
    throw error;
  }
  return published;
}

void JobDirectory::publishLink(const std::string& name, const std::string& text) const {
  const std::string target = ".plugin-sim-target-" + name;
  publish(target, text);
  std::string link = path_;
  link.append("/.plugin-sim-").append(name).append(".link");
  if (::symlink(target.c_str(), link.c_str()) != 0) throw systemError("cannot create link", link);
  if (::rename(link.c_str(), file(name).c_str()) != 0) {
    const auto error = systemError("cannot publish", file(name));
    ::unlink(link.c_str());
    throw error;
  }
}

void JobDirectory::publishDirectory(const std::string& name) const {
  if (::mkdir(file(name).c_str(), 0700) != 0) throw systemError("cannot create directory", file(name));
}

std::optional<std::string> JobDirectory::readRegular(const std::string& name, std::size_t limit) const {
  const int fd = ::open(file(name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat status {};
  std::optional<std::string> text;
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
      static_cast<std::size_t>(status.st_size) <= limit) {
    text.emplace();
    char buffer[16384];
    while (true) {
      const ssize_t count = ::read(fd, buffer, sizeof buffer);
      if (count < 0 && errno == EINTR) continue;
      if (count < 0 || text->size() + static_cast<std::size_t>(std::max<ssize_t>(count, 0)) > limit) {
        text.reset();
        break;
      }
      if (count == 0) break;
      text->append(buffer, static_cast<std::size_t>(count));
    }
  }
  ::close(fd);
  return text;
}

}  // namespace pluginsim
