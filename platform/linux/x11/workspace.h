#pragma once

#include "connection.h"
#include "platform/desktop/clock.h"
#include "platform/desktop/process_table.h"
#include "platform/desktop/workspace.h"
#include "window_list.h"

namespace platform::x11 {

// The frontmost application by the desktop model's rule: the owner of the keyboard focus (our own
// panels make us frontmost, as activating ourselves does on the system the picker was designed
// for), else of the window the window manager calls active, else, while the keys go wherever the
// pointer is, of the window under it. The model keeps the answer's parts until the server
// announces a change.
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
  void observe(const XEvent& event);

  Connection& connection_;
  X11WindowList& windows_;
  ActivationHandler handler_;
  int observer_ = 0;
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
