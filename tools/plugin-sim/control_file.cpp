/*
 * Keeps the control object in memory and publishes the whole of it on every change, so entries
 * stay until set again or removed.
 */
#include "control_file.h"

namespace pluginsim {

namespace {

constexpr const char* kName = "control.json";

}  // namespace

ControlFile::ControlFile(const JobDirectory& directory, std::string nonce)
    : directory_(directory), path_(directory.file(kName)), nonce_(std::move(nonce)) {
  content_ = Json{{"nonce", nonce_}, {"armed", false}};
  write();
}

void ControlFile::set(const std::vector<std::pair<std::string, Json>>& entries) {
  for (const auto& [key, value] : entries) {
    if (value.is_null()) {
      content_.erase(key);
    } else {
      content_[key] = value;
    }
  }
  // Set after the loop, so an entry named "nonce" cannot replace ours.
  content_["nonce"] = nonce_;  // the picker drops everything without it
  write();
}

void ControlFile::write() { publishedAt_ = directory_.publish(kName, content_.dump()); }

}  // namespace pluginsim
