/*
 * Answers questions about an X11 desktop over one connection, opened by the constructor and closed
 * by the destructor. Properties on the root window give the client order and the active window,
 * while XQueryTree gives the server's own tree, used where there is no client list. Nothing is
 * cached, so two successive calls may see different desktops. Check ok() first: the queries use
 * the display pointer as it is.
 */
#include "desktop_probe.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo-xlib.h>
#include <cairo.h>

#include <algorithm>

#include "properties.h"

namespace panel_tests {

namespace {

// Asking about a window that has just gone is not the test's failure.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

}  // namespace

DesktopProbe::DesktopProbe(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
  // Xlib keeps one handler for the whole process, and its default one exits on a protocol error
  // such as BadWindow.
  XSetErrorHandler(&ignoreErrors);
}

unsigned long DesktopProbe::atom(const char* name) { return XInternAtom(display_, name, False); }

DesktopProbe::~DesktopProbe() {
  if (display_) XCloseDisplay(display_);
}

std::vector<unsigned long> DesktopProbe::stacking() {
  return platform::x11::windowListProperty(display_, DefaultRootWindow(display_), atom("_NET_CLIENT_LIST_STACKING"));
}

std::vector<unsigned long> DesktopProbe::rootChildren() {
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  std::vector<unsigned long> order;
  if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count) && children) {
    order.assign(children, children + count);
  }
  if (children) XFree(children);
  return order;
}

unsigned long DesktopProbe::topAncestor(unsigned long window) {
  Window current = window;
  for (;;) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, current, &root, &parent, &children, &count)) return current;
    if (children) XFree(children);
    // With a client inside a frame, the first pass moves to the frame and the second returns it,
    // as its parent is the root. A parent of 0 means the root itself was asked about.
    if (parent == 0 || parent == root) return current;
    current = parent;
  }
}

std::optional<std::size_t> DesktopProbe::stackingIndex(unsigned long window) {
  std::vector<unsigned long> order = stacking();
  unsigned long entry = window;
  // The root's children may be frames rather than clients, so the window looked for has to change
  // along with the list. Indexes compare only when taken from the same list.
  if (order.empty()) {
    order = rootChildren();
    entry = topAncestor(window);
  }
  auto it = std::find(order.begin(), order.end(), entry);
  if (it == order.end()) return std::nullopt;
  return static_cast<std::size_t>(it - order.begin());
}

unsigned long DesktopProbe::activeWindow() {
  return platform::x11::windowProperty(display_, DefaultRootWindow(display_), atom("_NET_ACTIVE_WINDOW")).value_or(0);
}

bool DesktopProbe::hasState(unsigned long window, const char* state) {
  const std::vector<Atom> states = platform::x11::atomListProperty(display_, window, atom("_NET_WM_STATE"));
  return std::find(states.begin(), states.end(), atom(state)) != states.end();
}

bool DesktopProbe::viewable(unsigned long window) {
  XWindowAttributes attributes;
  // A failed call ends the test before the unset attributes are read. A mapped window inside an
  // unmapped parent is not IsViewable.
  return XGetWindowAttributes(display_, window, &attributes) && attributes.map_state == IsViewable;
}

// The UTF-8 title the window manager shows (_NET_WM_NAME).
std::string DesktopProbe::title(unsigned long window) {
  return platform::x11::utf8Property(display_, window, atom("_NET_WM_NAME"), atom("UTF8_STRING")).value_or("");
}

std::vector<unsigned long> DesktopProbe::windowsOf(int pid) {
  std::vector<unsigned long> found;
  std::vector<unsigned long> candidates = stacking();
  for (unsigned long child : rootChildren()) candidates.push_back(child);
  for (unsigned long window : candidates) {
    if (!viewable(window)) continue;
    if (platform::x11::cardinalProperty(display_, window, atom("_NET_WM_PID")) == pid) found.push_back(window);
  }
  // A window can be in both lists, and unique drops only adjacent repeats. The result is ordered
  // by id, not by stacking.
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

bool DesktopProbe::screenshot(const std::string& path) {
  const int screen = DefaultScreen(display_);
  cairo_surface_t* surface =
      cairo_xlib_surface_create(display_, DefaultRootWindow(display_), DefaultVisual(display_, screen),
                                DisplayWidth(display_, screen), DisplayHeight(display_, screen));
  // Cairo returns an error surface rather than null, so a failed creation shows up here too.
  const bool saved = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return saved;
}

}  // namespace panel_tests
