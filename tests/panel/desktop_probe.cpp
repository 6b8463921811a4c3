#include "desktop_probe.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo-xlib.h>
#include <cairo.h>

#include <algorithm>

namespace panel_tests {

namespace {

std::vector<long> longItems(Display* display, Window window, const char* name, Atom type) {
  Atom actualType = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::vector<long> items;
  Atom property = XInternAtom(display, name, False);
  if (XGetWindowProperty(display, window, property, 0, 4096, False, type, &actualType, &format, &count, &after,
                         &data) == Success &&
      data && actualType == type && format == 32) {
    const long* values = reinterpret_cast<const long*>(data);
    items.assign(values, values + count);
  }
  if (data) XFree(data);
  return items;
}

// Asking about a window that has just gone is not the test's failure.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

}  // namespace

DesktopProbe::DesktopProbe(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
  XSetErrorHandler(&ignoreErrors);
}

DesktopProbe::~DesktopProbe() {
  if (display_) XCloseDisplay(display_);
}

std::vector<unsigned long> DesktopProbe::stacking() {
  std::vector<long> items = longItems(display_, DefaultRootWindow(display_), "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
  return {items.begin(), items.end()};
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
    if (parent == 0 || parent == root) return current;
    current = parent;
  }
}

std::optional<std::size_t> DesktopProbe::stackingIndex(unsigned long window) {
  std::vector<unsigned long> order = stacking();
  unsigned long entry = window;
  if (order.empty()) {
    order = rootChildren();
    entry = topAncestor(window);
  }
  auto it = std::find(order.begin(), order.end(), entry);
  if (it == order.end()) return std::nullopt;
  return static_cast<std::size_t>(it - order.begin());
}

unsigned long DesktopProbe::activeWindow() {
  std::vector<long> items = longItems(display_, DefaultRootWindow(display_), "_NET_ACTIVE_WINDOW", XA_WINDOW);
  return items.empty() ? 0 : static_cast<unsigned long>(items.front());
}

bool DesktopProbe::hasState(unsigned long window, const char* state) {
  const Atom wanted = XInternAtom(display_, state, False);
  for (long atom : longItems(display_, window, "_NET_WM_STATE", XA_ATOM)) {
    if (static_cast<Atom>(atom) == wanted) return true;
  }
  return false;
}

bool DesktopProbe::viewable(unsigned long window) {
  XWindowAttributes attributes;
  return XGetWindowAttributes(display_, window, &attributes) && attributes.map_state == IsViewable;
}

// The UTF-8 title the window manager shows (_NET_WM_NAME).
std::string DesktopProbe::title(unsigned long window) {
  Atom actualType = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::string title;
  const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
  if (XGetWindowProperty(display_, window, XInternAtom(display_, "_NET_WM_NAME", False), 0, 1024, False, utf8,
                         &actualType, &format, &count, &after, &data) == Success &&
      data && actualType == utf8 && format == 8) {
    title.assign(reinterpret_cast<char*>(data), count);
  }
  if (data) XFree(data);
  return title;
}

std::vector<unsigned long> DesktopProbe::windowsOf(int pid) {
  std::vector<unsigned long> found;
  std::vector<unsigned long> candidates = stacking();
  for (unsigned long child : rootChildren()) candidates.push_back(child);
  for (unsigned long window : candidates) {
    if (!viewable(window)) continue;
    std::vector<long> owner = longItems(display_, window, "_NET_WM_PID", XA_CARDINAL);
    if (!owner.empty() && owner.front() == pid) found.push_back(window);
  }
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

bool DesktopProbe::screenshot(const std::string& path) {
  const int screen = DefaultScreen(display_);
  cairo_surface_t* surface =
      cairo_xlib_surface_create(display_, DefaultRootWindow(display_), DefaultVisual(display_, screen),
                                DisplayWidth(display_, screen), DisplayHeight(display_, screen));
  const bool saved = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return saved;
}

}  // namespace panel_tests
