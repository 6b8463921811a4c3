#pragma once

#include "connection.h"
#include "platform/desktop/clock.h"
#include "platform/desktop/process_table.h"
#include "platform/desktop/workspace.h"
#include "window_list.h"

namespace platform::x11 {

// The frontmost application is the owner of the window the window manager calls active, or,
// without one, of the input focus. A focus on one of our own panels makes us frontmost, as
// activating ourselves does on the system the picker was designed for.
class X11Workspace : public desktop::Workspace {
 public:
  X11Workspace(Connection& connection, X11WindowList& windows);
  ~X11Workspace() override;
  std::optional<pid_t> frontmostPid() override;
  bool activate(pid_t pid) override;
  // Nothing to do on X: the overlay takes the focus itself when it is made key.
  void activateSelf() override {}
  pid_t ownPid() override;
  void observeApplicationActivated(ActivationHandler handler) override;

 private:
  bool windowManagerActive();
  std::optional<pid_t> ownerOfFocus();

  Connection& connection_;
  X11WindowList& windows_;
  ActivationHandler handler_;
  int listener_ = 0;
};

class X11ProcessTable : public desktop::ProcessTable {
 public:
  std::optional<std::string> executablePath(pid_t pid) override;
  bool canSignal(pid_t pid) override;
};

class X11Clock : public desktop::Clock {
 public:
  double uptime() override;
  double wallTime() override;
};

}  // namespace platform::x11
