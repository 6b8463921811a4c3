#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

namespace pluginsim {

enum class Keep { No, Yes };

// The request's private job directory: 0700, owned by us, unique. Removed with everything in it
// when the object goes, unless asked to keep it.
class JobDirectory {
 public:
  // Throws std::runtime_error with a readable message when the directory cannot be made.
  JobDirectory(const std::string& parent, Keep keep);
  ~JobDirectory();
  JobDirectory(const JobDirectory&) = delete;
  JobDirectory& operator=(const JobDirectory&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

  // Publishes the text under the name in one step: a complete temporary file renamed into place,
  // handed to another owner first when one is given. Answers the uptime taken just before the
  // rename: no reader can have found the new file earlier.
  double publish(const std::string& name, const std::string& text, std::optional<uid_t> owner = std::nullopt) const;
  // Publishes the name as a symbolic link to a good file holding the text.
  void publishLink(const std::string& name, const std::string& text) const;
  // Puts a directory where the file would be.
  void publishDirectory(const std::string& name) const;

  // The file's text when it is a regular file of at most `limit` bytes, not reached through a link.
  std::optional<std::string> readRegular(const std::string& name, std::size_t limit) const;

 private:
  std::string path_;
  Keep keep_;
};

}  // namespace pluginsim
