#pragma once

#include "connection.h"
#include "platform/desktop/clock.h"
#include "platform/desktop/process_table.h"
#include "platform/desktop/workspace.h"
#include "window_list.h"

namespace platform::x11 {

// The frontmost application is the owner of the window the window manager calls active, or,
// without one, of the input focus. A focus on one of our own panels makes us frontmost, as
// activating ourselves does on the system the picker was designed for. The answer is kept until
// the active window changes or the focus moves, which the server announces.
class X11Workspace : public desktop::Workspace {
 public:
  X11Workspace(Connection& connection, X11WindowList& windows);
  ~X11Workspace() override;
  X11Workspace(const X11Workspace&) = delete;
  X11Workspace& operator=(const X11Workspace&) = delete;
  std::optional<pid_t> frontmostPid() override;
  bool activate(pid_t pid) override;
  // Nothing to do on X: the overlay takes the focus itself when it is made key.
  void activateSelf() override {}
  pid_t ownPid() override;
  void observeApplicationActivated(ActivationHandler handler) override;

 private:
  bool windowManagerActive();
  void observe(const XEvent& event);
  // The window with the focus, asked to tell when the focus leaves it; None when the focus moved
  // while it was asked.
  std::optional<Window> followFocus();
  std::optional<pid_t> readFrontmost(bool& settled);

  Connection& connection_;
  X11WindowList& windows_;
  ActivationHandler handler_;
  int observer_ = 0;
  bool frontStale_ = true;
  std::optional<pid_t> front_;
};

class X11MainLoop;

class X11ProcessTable : public desktop::ProcessTable {
 public:
  explicit X11ProcessTable(X11MainLoop& loop) : loop_(loop) {}
  std::optional<std::string> executablePath(pid_t pid) override;
  bool canSignal(pid_t pid) override;
  std::unique_ptr<desktop::ProcessWatch> watch(pid_t pid) override;

 private:
  X11MainLoop& loop_;
};

class X11Clock : public desktop::Clock {
 public:
  double uptime() override;
  double wallTime() override;
};

}  // namespace platform::x11
