#include "control_file.h"

namespace picker {

ControlFile::ControlFile(std::string path, std::string nonce) : path_(std::move(path)), nonce_(std::move(nonce)) {}

bool ControlFile::refresh() {
  // A control file is parsed again only when it may have changed: parsing a large one 25 times a
  // second was most of an idle picker's cost.
  std::optional<FileStamp> stamp = fileStamp(path_);
  if (stamp && stamp_ && stamp->settled && stamp->sameVersion(*stamp_)) return usable_;
  stamp_ = stamp;
  usable_ = load();
  return usable_;
}

bool ControlFile::load() {
  std::optional<std::string> text = readBoundedFile(path_);
  if (!text) return false;
  std::optional<Json> parsed = parseJson(*text);
  if (!parsed || !parsed->is_object()) return false;
  const Json* nonce = picker::member(*parsed, "nonce");
  if (!nonce || !nonce->is_string() || nonce->get_ref<const std::string&>() != nonce_) return false;
  content_ = std::move(*parsed);
  return true;
}

}  // namespace picker
