#pragma once

#include "job_dir.h"

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace pluginsim {

using Json = nlohmann::json;

// The control file the picker polls: one JSON object that always carries our nonce. Every change is
// written whole to a temporary file and renamed into place, so the picker never reads half of it.
class ControlFile {
 public:
  // Writes the first version ({"nonce": NONCE, "armed": false}) at once.
  ControlFile(const JobDirectory& directory, std::string nonce);

  const std::string& path() const { return path_; }
  const std::string& nonce() const { return nonce_; }
  const Json& content() const { return content_; }
  // The uptime of the last write, as JobDirectory::publish answers it: when the picker could first
  // have read that version.
  double publishedAt() const { return publishedAt_; }

  // Sets the entries (a null value removes one) and writes the file once. Throws std::runtime_error
  // when it cannot be written.
  void set(const std::vector<std::pair<std::string, Json>>& entries);

 private:
  void write();

  const JobDirectory& directory_;
  std::string path_;
  std::string nonce_;
  Json content_;
  double publishedAt_ = 0;
};

}  // namespace pluginsim
