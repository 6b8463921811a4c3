#include "job_dir.h"

#include "base/atomic_publish.h"
#include "base/bounded_read.h"
#include "base/system_error.h"
#include "platform/clock.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace pluginsim {

namespace {

std::runtime_error systemError(const std::string& what, const std::string& path, int number = errno) {
  std::string message = what;
  message.append(" ").append(path).append(": ").append(std::strerror(number));
  return std::runtime_error(message);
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
  const std::string temporaryName = ".plugin-sim-" + name + ".tmp";
  const std::string temporary = file(temporaryName);
  // A complete temporary file, handed over first when asked; it is removed when any step fails.
  std::optional<base::PendingFile> pending;
  try {
    pending.emplace(path_, temporaryName);
  } catch (const base::SystemError& error) {
    throw systemError("cannot create", temporary, error.number());
  }
  try {
    pending->write(text);
  } catch (const base::SystemError& error) {
    throw systemError("cannot write", temporary, error.number());
  }
  if (owner && ::fchown(pending->descriptor(), *owner, static_cast<gid_t>(-1)) != 0) {
    throw systemError("cannot change the owner of", temporary);
  }
  try {
    pending->close();
  } catch (const base::SystemError& error) {
    throw systemError("cannot write", temporary, error.number());
  }
  // Taken before the rename rather than after it returns: a reader woken by the rename on another
  // core may otherwise seem to have seen the file before it was there.
  const double published = platform::uptimeSeconds();
  try {
    pending->publish(name);
  } catch (const base::SystemError& error) {
    throw systemError("cannot publish", file(name), error.number());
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
  try {
    return base::readRegularFile(file(name), base::ReadRules{limit, base::FinalLink::Refuse, base::Owner::Anyone});
  } catch (const base::ReadError&) {
    return std::nullopt;
  }
}

}  // namespace pluginsim
