/*
 * Answers questions about single X windows over a private connection, and sets one property on
 * them. Each query swaps in an error handler that ignores errors, makes its request and puts the
 * old handler back, so a window that vanished yields false or an empty optional. Without a
 * display, or for window 0, they answer the same way without asking. The static functions work on
 * a connection passed in by the caller instead.
 */
#include "x_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace host_appkit {
namespace {

// Asking about a window that has just gone is no failure of the host's.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

}  // namespace

XWindows::XWindows() {
  display_ = XOpenDisplay(nullptr);
}

XWindows::~XWindows() {
  if (display_ != nullptr) XCloseDisplay(display_);
}

bool XWindows::viewable(unsigned long window) {
  if (display_ == nullptr || window == 0) return false;
  // Xlib's error handler is one per process, shared with the toolkit's connection, so it must be
  // restored on each path.
  XErrorHandler old = XSetErrorHandler(&ignoreErrors);
  XWindowAttributes attributes;
  const bool found = XGetWindowAttributes(display_, window, &attributes) != 0;
  XSetErrorHandler(old);
  return found && attributes.map_state == IsViewable;
}

bool XWindows::hasState(unsigned long window, const char* state) {
  if (display_ == nullptr || window == 0) return false;
  const Atom property = XInternAtom(display_, "_NET_WM_STATE", False);
  const Atom wanted = XInternAtom(display_, state, False);
  XErrorHandler old = XSetErrorHandler(&ignoreErrors);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(display_, window, property, 0, 64, False, XA_ATOM, &type, &format, &count,
                                        &after, &data);
  XSetErrorHandler(old);
  if (status != Success || data == nullptr) return false;
  bool found = false;
  // Format 32 items arrive as an array of longs, whatever the size of long, which is why they can
  // be read as Atom.
  if (type == XA_ATOM && format == 32) {
    const Atom* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < count && !found; ++i) found = atoms[i] == wanted;
  }
  XFree(data);
  return found;
}

std::optional<ScreenPoint> XWindows::origin(unsigned long window) {
  if (display_ == nullptr || window == 0) return std::nullopt;
  XErrorHandler old = XSetErrorHandler(&ignoreErrors);
  int x = 0;
  int y = 0;
  ::Window child = 0;
  // A window's own x and y are relative to its parent, which may be a window manager's frame, so
  // its corner is translated to the root instead.
  const bool found =
      XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child) != 0;
  XSetErrorHandler(old);
  if (!found) return std::nullopt;
  return ScreenPoint{x, y};
}

std::optional<int> XWindows::height(unsigned long window) {
  if (display_ == nullptr || window == 0) return std::nullopt;
  XErrorHandler old = XSetErrorHandler(&ignoreErrors);
  XWindowAttributes attributes;
  const bool found = XGetWindowAttributes(display_, window, &attributes) != 0;
  XSetErrorHandler(old);
  if (!found) return std::nullopt;
  return attributes.height;
}

void XWindows::setPid(unsigned long window, long pid) {
  if (display_ == nullptr || window == 0) return;
  const Atom property = XInternAtom(display_, "_NET_WM_PID", False);
  // Xlib reads format 32 data as longs, so the pid must be held in one and not in an int.
  const unsigned long value = static_cast<unsigned long>(pid);
  XErrorHandler old = XSetErrorHandler(&ignoreErrors);
  XChangeProperty(display_, window, property, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&value), 1);
  // A property change has no reply, so an error for a vanished window would arrive later; the
  // round trip brings it in while ignoreErrors is still installed.
  XSync(display_, False);
  XSetErrorHandler(old);
}

unsigned long XWindows::nextRequest(void* display) {
  // XNextRequest, not the macro: it counts the requests sent through XCB under Xlib as well.
  return display != nullptr ? XNextRequest(static_cast<Display*>(display)) : 0;
}

void XWindows::sync(void* display) {
  // False keeps the events already queued, which the toolkit still has to handle.
  if (display != nullptr) XSync(static_cast<Display*>(display), False);
}

}  // namespace host_appkit
