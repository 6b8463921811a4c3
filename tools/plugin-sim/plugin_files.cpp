/*
 * Builds the JSON document for one of the plug-in's files and publishes it in the job directory,
 * intact or spoiled by the requested fault. Publishing starts from the good document, applies the
 * faults that change its content, derives a summary from the result and only then chooses how to
 * write it. The summary goes back to the caller and shortens a top-level request id or padding.
 */
#include "plugin_files.h"

namespace pluginsim {

namespace {

// The traditional unprivileged "nobody" user.
constexpr uid_t kNobody = 65534;

}  // namespace

// These must agree with the limits the worker applies, because the Oversized padding is sized from
// them.
std::size_t readLimit(PluginFile file) { return file == PluginFile::Begin ? 1024 : 65536; }

Json goodDocument(PluginFile file, const Options& options, const std::string& request) {
  switch (file) {
    case PluginFile::Task: return Json{{"kind", options.kind}, {"request", request}};
    case PluginFile::Begin: return Json{{"request", request}};
    case PluginFile::Click: return Json{{"request", request}, {"click", options.click}};
  }
  return Json::object();
}

// Returns an id that is sure to differ but has the same form: 32 zeros, or 32 times f when the
// request is itself all zeros.
std::string otherRequest(const std::string& request) {
  const std::string zeros(32, '0');
  return request == zeros ? std::string(32, 'f') : zeros;
}

Json publishPluginFile(const JobDirectory& directory, PluginFile file, Fault fault, const Options& options,
                       const std::string& request) {
  const std::string name = fileName(file);
  Json document = goodDocument(file, options, request);
  switch (fault) {
    case Fault::WrongRequest: document["request"] = otherRequest(request); break;
    case Fault::NoRequest: document.erase("request"); break;
    case Fault::NoKind: document.erase("kind"); break;
    case Fault::NotObject: document = Json::array({document}); break;
    case Fault::ClickNotObject: document["click"] = Json::array({options.click}); break;
    // Padding to the limit itself makes the file longer than the limit, whatever the rest holds.
    case Fault::Oversized: document["padding"] = std::string(readLimit(file), 'x'); break;
    default: break;
  }
  // The array made for NotObject is wrapped under "content", so the summary is an object for every
  // fault.
  Json fields = document.is_object() ? document : Json{{"content", document}};
  // Show whether the id is ours rather than repeating it on every line.
  if (fields.contains("request")) fields["request"] = fields["request"] == request ? "match" : "other";
  if (fields.contains("padding")) fields["padding"] = std::to_string(readLimit(file)) + " bytes";
  if (fault != Fault::None) fields["fault"] = faultName(fault);

  // The first switch changed what the document says; this one decides what form it takes on disk.
  switch (fault) {
    case Fault::NotJson: directory.publish(name, "{not json"); break;
    case Fault::Empty: directory.publish(name, ""); break;
    case Fault::Symlink: directory.publishLink(name, document.dump()); break;
    case Fault::Directory: directory.publishDirectory(name); break;
    case Fault::ForeignOwner: directory.publish(name, document.dump(), kNobody); break;
    default: directory.publish(name, document.dump()); break;
  }
  // For these three nothing of the document reaches the disk, so the summary is cut down to the
  // fault's name.
  if (fault == Fault::NotJson || fault == Fault::Empty || fault == Fault::Directory) {
    fields = Json{{"fault", faultName(fault)}};
  }
  return fields;
}

}  // namespace pluginsim
