#include "workspace.h"

#include <X11/Xlib.h>

#include <unistd.h>

#include "main_loop_process_watch.h"
#include "platform/clock.h"
#include "platform/process.h"

namespace platform::x11 {

X11Workspace::X11Workspace(Connection& connection, X11WindowList& windows) : connection_(connection), windows_(windows) {
  // After the window list's: the model has taken each event in before this looks at it.
  observer_ = connection_.addObserver([this](XEvent& event) { observe(event); });
}

X11Workspace::~X11Workspace() { connection_.removeObserver(observer_); }

void X11Workspace::observe(const XEvent& event) {
  if (event.type != PropertyNotify || event.xproperty.window != connection_.root()) return;
  if (event.xproperty.atom != windows_.model().atom("_NET_ACTIVE_WINDOW")) return;
  if (handler_) handler_(frontmostPid().value_or(0));
}

std::optional<pid_t> X11Workspace::frontmostPid() { return windows_.model().frontmostPid(); }

bool X11Workspace::activate(pid_t pid) {
  Display* display = connection_.display();
  DesktopModel& model = windows_.model();
  const std::vector<Window> windows = windows_.clientsFrontToBack();
  model.refresh(windows);
  for (Window window : windows) {
    const WindowState& state = model.state(window);
    if (state.gone || state.overrideRedirect || !state.viewable) continue;
    if (model.ownerPid(window) != pid) continue;
    // The window may go at any moment: what fails for it is expected.
    TrappedErrors trapped(connection_);
    if (model.windowManager()) {
      XEvent message{};
      message.xclient.type = ClientMessage;
      message.xclient.window = window;
      message.xclient.message_type = model.atom("_NET_ACTIVE_WINDOW");
      message.xclient.format = 32;
      message.xclient.data.l[0] = 2;  // asked for by a pager-like tool, not by the window's own client
      message.xclient.data.l[1] = CurrentTime;
      XSendEvent(display, connection_.root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &message);
    } else {
      XRaiseWindow(display, window);
    }
    // A window manager that still counts the window active (our override-redirect overlay took
    // the focus behind its back) may see nothing to do: give the focus back ourselves as well.
    XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
    XFlush(display);
    return true;
  }
  return false;
}

pid_t X11Workspace::ownPid() { return ::getpid(); }

void X11Workspace::observeApplicationActivated(ActivationHandler handler) { handler_ = std::move(handler); }

std::optional<std::string> X11ProcessTable::executablePath(pid_t pid) { return platform::executablePath(pid); }
bool X11ProcessTable::canSignal(pid_t pid) { return platform::canSignal(pid); }
std::unique_ptr<desktop::ProcessWatch> X11ProcessTable::watch(pid_t pid) { return watchProcess(pid, loop_); }
double X11Clock::uptime() { return platform::uptimeSeconds(); }
double X11Clock::wallTime() { return platform::wallSeconds(); }

}  // namespace platform::x11
