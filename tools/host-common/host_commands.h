#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "library_exports.h"

// The line protocol every stand-in host speaks on its standard streams (see tools/host-sim's
// README.md): the libraries loaded at start, the "ready" line, and one JSON answer per command.
// What only a toolkit can do (its windows, its loop, its colour dialogs) it does behind HostToolkit.
namespace host_common {

// Writes one compact JSON line to standard output and flushes it.
void emit(const nlohmann::json& line);
// The lines a host prints when it cannot run: a bad command line (exit 2), no X display (exit 3).
void emitUsageError(const std::string& error);
void emitNoDisplay();

class HostToolkit {
 public:
  virtual ~HostToolkit() = default;
  // The host's windows, each {"name","title","xid","visible","iconified","above","active"}.
  virtual nlohmann::json windows() = 0;
  // Returns once the toolkit and the X server have handled everything asked of them so far.
  virtual void settle() = 0;
  // "web" and "colour_dialogs": the whole answer line.
  virtual nlohmann::json web() = 0;
  virtual nlohmann::json colourDialogs() = 0;
  // A timer on the host's loop that does nothing every `millis` ms.
  virtual void startIdleTimer(long millis) = 0;
  // The serial of the next request on the toolkit's own X connection.
  virtual unsigned long nextXRequest() = 0;
  // Ends the host's loop once the current command has been answered; the host exits 0.
  virtual void quit() = 0;
  // "window NAME ACTION", "modal", "sheet", "extra NAME TITLE" and any command not known here.
  virtual nlohmann::json windowCommand(const std::string& verb, const std::string& rest) = 0;
};

class HostCommands {
 public:
  explicit HostCommands(HostToolkit& toolkit) : toolkit_(toolkit) {}
  HostCommands(const HostCommands&) = delete;
  HostCommands& operator=(const HostCommands&) = delete;

  // Loads each library in order and prints "loaded" or "load_failed" for it.
  void loadAtStart(const std::vector<std::string>& paths);
  // Prints the "ready" line with the host's windows.
  void announceReady();
  // Runs one line of standard input (without its line end) and prints its answer.
  void command(const std::string& line);

 private:
  nlohmann::json benchKeepFront(const std::string& count);

  HostToolkit& toolkit_;
  LoadedLibraries libraries_;
};

}  // namespace host_common
