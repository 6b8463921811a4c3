#pragma once

#include "x_types.h"

namespace platform::x11 {

// What the desktop model asks of the program it lives in, which owns the X connection: the model
// reads through that connection but leaves its error handling and its event masks to the program.
// The view-picker brackets by request sequence numbers on its own connection (ErrorTraps); a library
// inside a GTK host uses GDK's traps and asks for events through GDK, so that GDK's own later
// changes to a window's mask keep what the model asked for.
class DesktopLink {
 public:
  virtual ~DesktopLink() = default;

  // Brackets the requests sent between the two calls: an error any of them meets is expected (a
  // window of another client may go at any moment) and dropped; no other error is. Brackets nest.
  virtual void trapErrors() = 0;
  virtual void untrapErrors() = 0;

  // Adds the events in mask (core event masks) to what this client hears of a window of another
  // client, or of the root. Called inside a bracket.
  virtual void selectEvents(Window window, long mask) = 0;

  // Whether the window is one of this process's own: its events and mask are the program's
  // business, and its owner is this process. Never asked of the root.
  virtual bool ownsWindow(Window window) const = 0;
};

// A bracket for the length of a scope.
class TrappedErrors {
 public:
  explicit TrappedErrors(DesktopLink& link) : link_(link) { link_.trapErrors(); }
  ~TrappedErrors() { link_.untrapErrors(); }
  TrappedErrors(const TrappedErrors&) = delete;
  TrappedErrors& operator=(const TrappedErrors&) = delete;

 private:
  DesktopLink& link_;
};

}  // namespace platform::x11
