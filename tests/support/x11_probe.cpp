/*
 * Looks at an X screen from a client connection of its own: where windows are, who owns them, how
 * they stack, which has the focus, and what the pixels show. Answers come from two sources, the
 * server's window tree and the properties a window manager or client sets, and several methods
 * combine them so that they work with and without a window manager. The methods share display_ and
 * need it open. Windows may vanish between two requests; whether the resulting X error is survived
 * depends on the error handler in force.
 */
#include "support/x11_probe.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <cairo-xlib.h>
#include <cairo.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "support/x_property.h"

namespace tavisk::testing {

namespace {

// Xlib's default handler prints the error and ends the process. With this one the failed request
// just returns, and the caller sees its zero result.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

// Walks the tree below the window depth first, since a window manager may have put a client inside
// a frame. A child that is not viewable is skipped with its whole subtree, as nothing below it can
// be viewable. Names are compared exactly, and the starting window itself is not tested.
void collectViewableNamed(Display* display, Window window, const std::string& name, std::vector<unsigned long>& found) {
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, window, &root, &parent, &children, &count)) return;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
    char* title = nullptr;
    if (XFetchName(display, children[i], &title) && title) {
      if (name == title) found.push_back(children[i]);
      XFree(title);
    }
    collectViewableNamed(display, children[i], name, found);
  }
  if (children) XFree(children);
}

}  // namespace

X11Probe::X11Probe(const std::string& display, XErrors errors) : display_(XOpenDisplay(display.c_str())) {
  // The handler belongs to the process, not to this connection, so it covers other displays opened
  // here as well.
  if (errors == XErrors::Ignored) XSetErrorHandler(&ignoreErrors);
}

X11Probe::~X11Probe() {
  if (display_) XCloseDisplay(display_);
}

unsigned long X11Probe::atom(const char* name) { return XInternAtom(display_, name, False); }

std::optional<Box> X11Probe::rootGeometry(unsigned long window) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display_, window, &attributes)) return std::nullopt;
  int x = 0;
  int y = 0;
  Window child = 0;
  // The attributes give a position relative to the parent, which may be a frame, so the window's
  // origin is translated to the root instead. A client at 4,24 in a borderless frame at 100,50
  // comes out at 104,74.
  if (!XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child)) return std::nullopt;
  return Box{x, y, attributes.width, attributes.height};
}

unsigned long X11Probe::openUnfocusedWindow(const Box& client) {
  Window root = DefaultRootWindow(display_);
  Window window = XCreateSimpleWindow(display_, root, client.x, client.y, static_cast<unsigned>(client.width),
                                      static_cast<unsigned>(client.height), 0, 0, WhitePixel(display_, DefaultScreen(display_)));
  // The position is the user's, so the window manager keeps it; no input and a user time of 0 keep
  // the focus where it is.
  XSizeHints size{};
  size.flags = USPosition | USSize;
  size.x = client.x;
  size.y = client.y;
  size.width = client.width;
  size.height = client.height;
  XSetWMNormalHints(display_, window, &size);
  XWMHints hints{};
  hints.flags = InputHint;
  hints.input = False;
  XSetWMHints(display_, window, &hints);
  // Xlib takes property data of format 32 as an array of long, even where long has 64 bits.
  long userTime = 0;
  XChangeProperty(display_, window, XInternAtom(display_, "_NET_WM_USER_TIME", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&userTime), 1);
  // Kept above the ordinary windows: a window manager stacks a window it did not focus below the
  // active one otherwise.
  Atom above = XInternAtom(display_, "_NET_WM_STATE_ABOVE", False);
  XChangeProperty(display_, window, XInternAtom(display_, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&above), 1);
  XStoreName(display_, window, "Probe");
  XMapWindow(display_, window);
  XSync(display_, False);
  // Mapping may go through the window manager, so the window is polled: 500 rounds of 10 ms, about
  // 5 seconds, then 0. The window lives until it is destroyed or the connection closes.
  for (int i = 0; i < 500; ++i) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display_, window, &attributes) && attributes.map_state == IsViewable) return window;
    struct timespec pause {0, 10'000'000};
    nanosleep(&pause, nullptr);
  }
  return 0;
}

Extents X11Probe::frameExtents(unsigned long window) {
  Atom type = 0;
  int format = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  XGetWindowProperty(display_, window, XInternAtom(display_, "_NET_FRAME_EXTENTS", False), 0, 4, False, XA_CARDINAL,
                     &type, &format, &items, &after, &data);
  Extents extents;
  // The property holds four values: left, right, top and bottom. If it is missing or has another
  // length, the default Extents is returned.
  if (data && items == 4) {
    const long* values = reinterpret_cast<const long*>(data);
    extents = Extents{static_cast<int>(values[0]), static_cast<int>(values[1]), static_cast<int>(values[2]),
                  static_cast<int>(values[3])};
  }
  if (data) XFree(data);
  return extents;
}

std::vector<unsigned long> X11Probe::rootWindowsOf(pid_t pid) {
  std::vector<unsigned long> found;
  // Direct children of the root, bottom to top. A client inside a window manager's frame is not
  // among them; windowsOf() finds those too.
  for (unsigned long window : rootChildren()) {
    if (!viewable(window)) continue;
    const std::vector<unsigned long> owner = propertyItems(display_, window, atom("_NET_WM_PID"), XA_CARDINAL);
    if (!owner.empty() && static_cast<pid_t>(owner.front()) == pid) found.push_back(window);
  }
  return found;
}

std::vector<unsigned long> X11Probe::windowsOf(pid_t pid) {
  std::vector<unsigned long> found;
  // The window manager's list brings clients that sit inside frames, the root's children bring
  // windows it does not manage, such as menus.
  std::vector<unsigned long> candidates = stacking();
  for (unsigned long child : rootChildren()) candidates.push_back(child);
  for (unsigned long window : candidates) {
    if (!viewable(window)) continue;
    const std::vector<unsigned long> owner = propertyItems(display_, window, atom("_NET_WM_PID"), XA_CARDINAL);
    if (!owner.empty() && static_cast<pid_t>(owner.front()) == pid) found.push_back(window);
  }
  // A managed window without a frame can be in both lists, so duplicates are removed. The result
  // is ordered by window id, not by stacking.
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

bool X11Probe::viewable(unsigned long window) {
  XWindowAttributes attributes;
  // IsViewable means that the window and its ancestors are mapped; it may still be covered by
  // others.
  return XGetWindowAttributes(display_, window, &attributes) && attributes.map_state == IsViewable;
}

std::vector<unsigned long> X11Probe::viewableNamed(const std::string& name) {
  std::vector<unsigned long> found;
  collectViewableNamed(display_, DefaultRootWindow(display_), name, found);
  return found;
}

bool X11Probe::grabsFree() {
  Window root = DefaultRootWindow(display_);
  // The test is to take the grab: it fails while another client holds one. The pointer and the
  // keyboard are tried separately, and what was obtained is released at once.
  int pointer = XGrabPointer(display_, root, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
  if (pointer == GrabSuccess) XUngrabPointer(display_, CurrentTime);
  int keyboard = XGrabKeyboard(display_, root, False, GrabModeAsync, GrabModeAsync, CurrentTime);
  if (keyboard == GrabSuccess) XUngrabKeyboard(display_, CurrentTime);
  // Waits until the server has handled the releases, so the program under test can grab as soon as
  // this returns.
  XSync(display_, False);
  return pointer == GrabSuccess && keyboard == GrabSuccess;
}

unsigned long X11Probe::focusWindow() {
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(display_, &focus, &revert);
  // Can also be None (0) or PointerRoot (1), which are not windows.
  return focus;
}

bool X11Probe::focusIsIn(unsigned long window) {
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(display_, &focus, &revert);
  // Toolkits may focus an inner window, so the search climbs from the focus towards the root. None
  // and PointerRoot have no parents to follow.
  while (focus != 0 && focus != PointerRoot) {
    if (focus == window) return true;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, focus, &root, &parent, &children, &count)) return false;
    if (children) XFree(children);
    if (parent == root) return false;
    focus = parent;
  }
  return false;
}

CursorShot X11Probe::cursor(const std::string& savePath) {
  CursorShot shot;
  XFixesCursorImage* image = XFixesGetCursorImage(display_);
  if (!image) return shot;
  shot.width = image->width;
  shot.height = image->height;
  shot.xhot = image->xhot;
  shot.yhot = image->yhot;
  FILE* out = savePath.empty() ? nullptr : std::fopen(savePath.c_str(), "wb");
  if (out) std::fprintf(out, "P6\n%d %d\n255\n", image->width, image->height);
  for (int i = 0; i < image->width * image->height; ++i) {
    // XFixes stores one 32-bit ARGB pixel in each unsigned long, so the array is indexed by pixel
    // and the upper half of a 64-bit long is ignored.
    unsigned long argb = image->pixels[i];
    unsigned alpha = (argb >> 24) & 0xff;
    if (alpha > 128) ++shot.opaquePixels;
    if (!out) continue;
    // Premultiplied colour laid over white, so the picture reads in any viewer.
    unsigned char rgb[3];
    for (int c = 0; c < 3; ++c) {
      unsigned channel = (argb >> (16 - 8 * c)) & 0xff;
      // The shifts are 16, 8 and 0 for red, green and blue. With alpha 128, a channel of 64
      // becomes 64 + 127 = 191; a premultiplied channel is at most alpha, so the sum stays within
      // 255.
      rgb[c] = static_cast<unsigned char>(channel + (255 - alpha));
    }
    std::fwrite(rgb, 1, 3, out);
  }
  if (out) std::fclose(out);
  XFree(image);
  return shot;
}

int X11Probe::lightPixels(const Box& box, const std::string& savePath) {
  // The root's image includes the windows shown on it. The box must lie within the screen, or the
  // server answers with an error.
  XImage* image = XGetImage(display_, DefaultRootWindow(display_), box.x, box.y, static_cast<unsigned>(box.width),
                            static_cast<unsigned>(box.height), AllPlanes, ZPixmap);
  // -1 keeps a failed capture apart from an area with no light pixels.
  if (!image) return -1;
  int light = 0;
  FILE* out = savePath.empty() ? nullptr : std::fopen(savePath.c_str(), "wb");
  if (out) std::fprintf(out, "P6\n%d %d\n255\n", box.width, box.height);
  for (int y = 0; y < box.height; ++y) {
    for (int x = 0; x < box.width; ++x) {
      unsigned long pixel = XGetPixel(image, x, y);
      unsigned char rgb[3] = {static_cast<unsigned char>((pixel >> 16) & 0xff), static_cast<unsigned char>((pixel >> 8) & 0xff),
                              static_cast<unsigned char>(pixel & 0xff)};
      // All three channels must exceed 200: 201,201,201 counts, 255,255,200 does not.
      if (rgb[0] > 200 && rgb[1] > 200 && rgb[2] > 200) ++light;
      if (out) std::fwrite(rgb, 1, 3, out);
    }
  }
  if (out) std::fclose(out);
  XDestroyImage(image);
  return light;
}

std::string X11Probe::title(unsigned long window) {
  // Reads the UTF-8 title, while viewableNamed() compares WM_NAME. The window made by
  // openUnfocusedWindow() is given just the latter.
  return utf8Property(display_, window, atom("_NET_WM_NAME")).value_or("");
}

std::vector<unsigned long> X11Probe::stacking() {
  // Clients from bottom to top, as the window manager publishes them. stackingIndex() takes an
  // empty list to mean that there is none.
  return propertyItems(display_, DefaultRootWindow(display_), atom("_NET_CLIENT_LIST_STACKING"), XA_WINDOW);
}

std::vector<unsigned long> X11Probe::rootChildren() {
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

unsigned long X11Probe::topAncestor(unsigned long window) {
  Window current = window;
  for (;;) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, current, &root, &parent, &children, &count)) return current;
    if (children) XFree(children);
    // Stops one step below the root: at the frame for a framed client, or at the window itself if
    // it is already on top of its tree.
    if (parent == 0 || parent == root) return current;
    current = parent;
  }
}

std::optional<std::size_t> X11Probe::stackingIndex(unsigned long window) {
  std::vector<unsigned long> order = stacking();
  unsigned long entry = window;
  // Without a published list the server's own order serves, and there a framed client is
  // represented by its frame.
  if (order.empty()) {
    order = rootChildren();
    entry = topAncestor(window);
  }
  auto it = std::find(order.begin(), order.end(), entry);
  if (it == order.end()) return std::nullopt;
  // Counted from the bottom, so a larger index is nearer the viewer: in the order 10, 20, 30
  // window 30 has index 2. Compare indexes just when both came from the same list.
  return static_cast<std::size_t>(it - order.begin());
}

unsigned long X11Probe::activeWindow() {
  const std::vector<unsigned long> active =
      propertyItems(display_, DefaultRootWindow(display_), atom("_NET_ACTIVE_WINDOW"), XA_WINDOW);
  return active.empty() ? 0 : active.front();
}

bool X11Probe::hasState(unsigned long window, const char* state) {
  const std::vector<unsigned long> states = propertyItems(display_, window, atom("_NET_WM_STATE"), XA_ATOM);
  // atom() creates a name the server does not know yet, so an unknown state is simply not found.
  return std::find(states.begin(), states.end(), atom(state)) != states.end();
}

bool X11Probe::screenshot(const std::string& path) {
  const int screen = DefaultScreen(display_);
  cairo_surface_t* surface =
      cairo_xlib_surface_create(display_, DefaultRootWindow(display_), DefaultVisual(display_, screen),
                                DisplayWidth(display_, screen), DisplayHeight(display_, screen));
  // A surface that could not be created carries its error into this call, so one check covers both
  // steps.
  const bool saved = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return saved;
}

}  // namespace tavisk::testing
