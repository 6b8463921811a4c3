#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace pluginsim {

using Json = nlohmann::json;

// The three files the plug-in writes, in the order of the handshake.
enum class PluginFile { Task, Begin, Click };
inline constexpr std::array<PluginFile, 3> kPluginFiles = {PluginFile::Task, PluginFile::Begin,
                                                           PluginFile::Click};

// What can go wrong with one of the plug-in's files.
enum class Fault {
  None,
  Omit,            // never written
  WrongRequest,    // carries another valid request id
  NoRequest,       // no "request" member
  NoKind,          // task.json without "kind"
  NotObject,       // a JSON array instead of an object
  NotJson,         // text that is not JSON
  Empty,           // an empty file
  Oversized,       // one byte or more beyond the worker's read limit for that file
  Symlink,         // a symbolic link to a good file
  Directory,       // a directory of that name
  ClickNotObject,  // click.json whose "click" member is an array
  ForeignOwner,    // owned by another user (needs the privilege to give files away)
};

// Moments of the handshake at which the worker can be sent SIGTERM.
enum class Phase { Never, Launch, WarmReady, Begin, Snapshot, Click };

enum class Output { Timeline, JsonDocument, Quiet };

struct FilePlan {
  Fault fault = Fault::None;
  double delaySeconds = 0;
};

struct Options {
  std::string kind;
  std::string mode = "task";
  std::string worker;  // empty: found beside plugin-sim
  std::string cli;     // empty: found beside plugin-sim
  std::string request;  // empty: a fresh id
  std::optional<std::string> hostPid;  // nothing: plugin-sim's own pid
  Json click;
  std::array<FilePlan, 3> files;
  Phase sigtermAt = Phase::Never;
  double timeoutSeconds = 240;
  std::string tmpdir;  // empty: $TMPDIR or /tmp
  bool keep = false;
  Output output = Output::Timeline;
  bool follow = false;  // print each event as it happens, before the final output

  // The picker's side of a pick (with `picker` set): the worker is started on the picker's
  // "activate" and its begin.json and click.json follow the picker's "begin" and "click".
  std::string picker;     // view-picker to run; empty: the worker alone
  std::string ownerPath;  // the renderer's executable path for the picker's configuration
  Json clientSize;        // {"width", "height"} for approvals; null: from the anchor
  std::optional<std::string> notice;
  bool focusReturn = false;
  bool undoScope = false;
  bool diagnostics = false;
  double lingerSeconds = 0;  // how long the picker keeps running after the pick is over
  bool noWorker = false;     // the picker alone: approvals of the whole client area
};

enum class ParseStatus { Run, Help, Error };

struct ParseResult {
  ParseStatus status = ParseStatus::Run;
  Options options;
  std::string error;
};

ParseResult parseOptions(int argc, char** argv);
std::string usageText(const std::string& program);

std::string fileName(PluginFile file);
std::string faultName(Fault fault);
std::string phaseName(Phase phase);

}  // namespace pluginsim
