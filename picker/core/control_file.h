#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "file_stamp.h"
#include "json_io.h"

namespace picker {

// The plug-in's control file: read at every tick, parsed again only when it may have changed.
class ControlFile {
 public:
  ControlFile(std::string path, std::string nonce);

  // Whether the file is usable now: a JSON object carrying our nonce. One that is not leaves the
  // content of the last usable one in place.
  bool refresh();
  // The last usable file's content; null before the first.
  const Json& content() const { return content_; }
  // A member of the content, or nothing (see json_io.h's member).
  const Json* member(std::string_view key) const { return picker::member(content_, key); }

 private:
  bool load();

  std::string path_;
  std::string nonce_;
  Json content_;
  // The version last read, and whether it was usable.
  std::optional<FileStamp> stamp_;
  bool usable_ = false;
};

}  // namespace picker
