#pragma once

// Plays the plug-in's side of the picker's control channel in the end-to-end tests: it reads the
// picker's event lines and answers in the control file as the plug-in would.

#include <functional>
#include <string>
#include <vector>

#include "json_io.h"
#include "support/child.h"

namespace picker::e2e {

struct ClientArea {
  double width = 0;
  double height = 0;
};

class PluginDriver {
 public:
  PluginDriver(tavisk::testing::Child& picker, std::string controlPath, std::string nonce);

  // What the driver answers on its own: `armed` after "activate", an approval for the capture of
  // each "begin" (the client area as given, the render rectangle inset by renderInset), a
  // `resume` after a replace click.
  bool armOnActivate = true;
  bool approveOnBegin = true;
  bool resumeAfterReplace = false;
  ClientArea clientArea;
  double renderInset = 10;

  // Reads the picker's lines and answers them until one satisfies the test, or the timeout.
  // Every line read stays in events().
  std::optional<Json> waitForEvent(const std::function<bool(const Json&)>& test, double timeoutSeconds);
  std::optional<Json> waitForKind(const std::string& kind, double timeoutSeconds);
  // Reads and answers whatever arrives during the time given.
  void pump(double seconds);

  // With the picker's diagnostics on: whether its key handler has reported a key, by the
  // "key-state" diagnostic it sends before it decides.
  bool keySeen(double timeoutSeconds);
  // With the picker's diagnostics on: whether the picker answered the key just pressed with a line
  // of the kind given ("activate" for a request, "undo" for an undo). Its key handler reports the
  // key before it decides, and sends the answer right after; any later diagnostic comes from a
  // later turn of the picker's loop, when the handler is over without one. Nothing when the key
  // was not reported within the timeout.
  std::optional<bool> keyAnswered(const std::string& answer, double timeoutSeconds);
  // Whether the picker took the key just pressed for a request.
  std::optional<bool> keyTaken(double timeoutSeconds) { return keyAnswered("activate", timeoutSeconds); }

  // Writes the control file again with the entry set (null removes it).
  void set(const std::string& key, Json value);
  const std::vector<Json>& events() const { return events_; }
  // The kinds of the lines read, diagnostics left out.
  std::vector<std::string> kinds() const;

 private:
  void answer(const Json& event);
  void write();

  tavisk::testing::Child& picker_;
  std::string controlPath_;
  std::string nonce_;
  Json control_;
  std::vector<Json> events_;
  int resumeId_ = 0;
  std::string lastBeginMode_;
};

}  // namespace picker::e2e
