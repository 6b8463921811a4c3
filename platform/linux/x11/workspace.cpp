#include "workspace.h"

#include <X11/Xlib.h>

#include <X11/Xatom.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/process.h"
#include "process_watch.h"
#include "properties.h"

namespace platform::x11 {

namespace {

// A focus that moves between reading it and asking to hear of its leaving is read again.
constexpr int kFocusReads = 3;

}  // namespace

X11Workspace::X11Workspace(Connection& connection, X11WindowList& windows) : connection_(connection), windows_(windows) {
  // The root hears of the active window and of the focus going to or from PointerRoot or None.
  connection_.watchWindow(connection_.root(), PropertyChangeMask | FocusChangeMask);
  observer_ = connection_.addObserver([this](XEvent& event) { observe(event); });
}

X11Workspace::~X11Workspace() { connection_.removeObserver(observer_); }

void X11Workspace::observe(const XEvent& event) {
  switch (event.type) {
    case PropertyNotify:
      if (event.xproperty.window != connection_.root() || event.xproperty.atom != connection_.atom("_NET_ACTIVE_WINDOW")) {
        return;
      }
      frontStale_ = true;
      if (handler_) handler_(frontmostPid().value_or(0));
      return;
    // The focus left a window we follow, or reverted because its window went.
    case FocusIn:
    case FocusOut:
    case UnmapNotify:
    case DestroyNotify:
      frontStale_ = true;
      return;
    default:
      return;
  }
}

bool X11Workspace::windowManagerActive() {
  std::optional<Window> check = windowProperty(connection_.display(), connection_.root(), connection_.atom("_NET_SUPPORTING_WM_CHECK"));
  return check && *check != None;
}

std::optional<Window> X11Workspace::followFocus() {
  Display* display = connection_.display();
  int revert = 0;
  for (int attempt = 0; attempt < kFocusReads; ++attempt) {
    Window focus = None;
    XGetInputFocus(display, &focus, &revert);
    // Our own windows say so themselves; None and PointerRoot are announced to the root.
    if (focus == None || focus == PointerRoot || connection_.ownsWindow(focus)) return focus;
    connection_.watchWindow(focus, FocusChangeMask | StructureNotifyMask);
    Window again = None;
    XGetInputFocus(display, &again, &revert);
    if (again == focus) return focus;
  }
  return std::nullopt;
}

std::optional<pid_t> X11Workspace::readFrontmost(bool& settled) {
  std::optional<Window> focus = followFocus();
  settled = focus.has_value();
  if (focus && *focus != None && *focus != PointerRoot && connection_.ownsWindow(*focus)) return ::getpid();
  std::optional<Window> active = windowProperty(connection_.display(), connection_.root(), connection_.atom("_NET_ACTIVE_WINDOW"));
  if (active && *active != None) return windows_.ownerPid(*active);
  // No window manager, or one that has no active window for a moment (after a window of ours
  // held the focus): the input focus says who has the keyboard. PointerRoot hands the keys to
  // whatever is under the pointer: no application is in front.
  if (!focus || *focus == None || *focus == PointerRoot) return std::nullopt;
  return windows_.ownerPid(*focus);
}

std::optional<pid_t> X11Workspace::frontmostPid() {
  if (!frontStale_) return front_;
  bool settled = false;
  front_ = readFrontmost(settled);
  // A focus that would not hold still is read again at the next question.
  frontStale_ = !settled;
  return front_;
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
std::unique_ptr<desktop::ProcessWatch> X11ProcessTable::watch(pid_t pid) { return watchProcess(pid, loop_); }
double X11Clock::uptime() { return platform::uptimeSeconds(); }
double X11Clock::wallTime() { return platform::wallSeconds(); }

}  // namespace platform::x11
