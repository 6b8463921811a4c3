#include "workspace.h"

#include <X11/Xlib.h>

#include <X11/Xatom.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/process.h"
#include "properties.h"

namespace platform::x11 {

X11Workspace::X11Workspace(Connection& connection, X11WindowList& windows) : connection_(connection), windows_(windows) {
  XWindowAttributes attributes;
  XGetWindowAttributes(connection_.display(), connection_.root(), &attributes);
  XSelectInput(connection_.display(), connection_.root(), attributes.your_event_mask | PropertyChangeMask);
  listener_ = connection_.addListener([this](XEvent& event) {
    if (event.type != PropertyNotify || event.xproperty.window != connection_.root()) return;
    if (event.xproperty.atom != connection_.atom("_NET_ACTIVE_WINDOW") || !handler_) return;
    handler_(frontmostPid().value_or(0));
  });
}

X11Workspace::~X11Workspace() { connection_.removeListener(listener_); }

bool X11Workspace::windowManagerActive() {
  std::optional<Window> check = windowProperty(connection_.display(), connection_.root(), connection_.atom("_NET_SUPPORTING_WM_CHECK"));
  return check && *check != None;
}

std::optional<pid_t> X11Workspace::ownerOfFocus() {
  Window focus = None;
  int revert = 0;
  XGetInputFocus(connection_.display(), &focus, &revert);
  // PointerRoot hands the keys to whatever is under the pointer: no application is in front.
  if (focus == None || focus == PointerRoot) return std::nullopt;
  if (connection_.ownsWindow(focus)) return ::getpid();
  return windows_.ownerPid(focus);
}

std::optional<pid_t> X11Workspace::frontmostPid() {
  Window focus = None;
  int revert = 0;
  XGetInputFocus(connection_.display(), &focus, &revert);
  if (focus != None && focus != PointerRoot && connection_.ownsWindow(focus)) return ::getpid();
  std::optional<Window> active = windowProperty(connection_.display(), connection_.root(), connection_.atom("_NET_ACTIVE_WINDOW"));
  if (active && *active != None) return windows_.ownerPid(*active);
  // No window manager, or one that has no active window for a moment (after a window of ours
  // held the focus): the input focus says who has the keyboard.
  return ownerOfFocus();
}

bool X11Workspace::activate(pid_t pid) {
  Display* display = connection_.display();
  for (Window window : windows_.clientsFrontToBack()) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) continue;
    if (attributes.override_redirect || attributes.map_state != IsViewable) continue;
    if (windows_.ownerPid(window) != pid) continue;
    if (windowManagerActive()) {
      XEvent message{};
      message.xclient.type = ClientMessage;
      message.xclient.window = window;
      message.xclient.message_type = connection_.atom("_NET_ACTIVE_WINDOW");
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
double X11Clock::uptime() { return platform::uptimeSeconds(); }
double X11Clock::wallTime() { return platform::wallSeconds(); }

}  // namespace platform::x11
