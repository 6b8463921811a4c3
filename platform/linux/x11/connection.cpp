#include "connection.h"

#include <X11/Xlib.h>

#include <X11/extensions/XI2.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iterator>


namespace platform::x11 {

namespace {

// A server that goes away takes the overlay and the cursor with it; what is left is to say so and
// end. Standard output is flushed per line, so no event line is cut.
int serverLost(Display*) {
  std::fflush(stdout);
  std::string message = program_invocation_short_name;
  message.append(": the connection to the X server was lost\n");
  ssize_t written = ::write(STDERR_FILENO, message.data(), message.size());
  (void)written;
  ::_exit(1);
}

}  // namespace

std::unique_ptr<Connection> Connection::open(const char* displayName) {
  Display* display = XOpenDisplay(displayName);
  if (!display) return nullptr;
  ::fcntl(ConnectionNumber(display), F_SETFD, FD_CLOEXEC);
  return std::unique_ptr<Connection>(new Connection(display));
}

Connection::Connection(Display* display)
    : display_(display), traps_(display), root_(DefaultRootWindow(display)), screen_(DefaultScreen(display)) {
  XSetIOErrorHandler(serverLost);
  int event = 0;
  int error = 0;
  hasXRes_ = XResQueryExtension(display_, &event, &error);
  hasXFixes_ = XFixesQueryExtension(display_, &event, &error);
  hasRandR_ = XRRQueryExtension(display_, &randrEventBase_, &error);
  // A new or moved screen is announced to the root: the layout is read again after it.
  watchWindow(root_, StructureNotifyMask);
  if (hasRandR_) XRRSelectInput(display_, root_, RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
  int opcode = 0;
  // XInput 2 events are generic events: a server without that extension (Xvfb can leave it out)
  // answers XInput's version query but never delivers one.
  int genericOpcode = 0;
  bool generic = XQueryExtension(display_, "Generic Event Extension", &genericOpcode, &event, &error);
  if (generic && XQueryExtension(display_, "XInputExtension", &opcode, &event, &error)) {
    int major = 2;
    int minor = 0;
    if (XIQueryVersion(display_, &major, &minor) == Success) xinputOpcode_ = opcode;
  }
  internKnownAtoms();
}

void Connection::internKnownAtoms() {
  // Every atom the backend asks for by name, in one round trip rather than one each on first use,
  // which would otherwise fall on the user's first key press.
  static const char* const kNames[] = {
      "_NET_ACTIVE_WINDOW",        "_NET_CLIENT_LIST_STACKING",   "_NET_FRAME_EXTENTS",
      "_NET_SUPPORTING_WM_CHECK",  "_NET_WM_NAME",                "_NET_WM_PID",
      "_NET_WM_STATE",             "_NET_WM_STATE_ABOVE",         "_NET_WM_WINDOW_OPACITY",
      "_NET_WM_WINDOW_TYPE",       "_NET_WM_WINDOW_TYPE_DESKTOP", "_NET_WM_WINDOW_TYPE_DOCK",
      "_NET_WM_WINDOW_TYPE_UTILITY", "UTF8_STRING",               "WM_STATE"};
  constexpr int kCount = static_cast<int>(std::size(kNames));
  Atom atoms[kCount] = {};
  if (XInternAtoms(display_, const_cast<char**>(kNames), kCount, False, atoms) == 0) return;
  for (int i = 0; i < kCount; ++i) {
    if (atoms[i] != None) atoms_.emplace(kNames[i], atoms[i]);
  }
}

Connection::~Connection() { XCloseDisplay(display_); }

Atom Connection::atom(const char* name) {
  auto found = atoms_.find(name);
  if (found != atoms_.end()) return found->second;
  Atom atom = XInternAtom(display_, name, False);
  atoms_.emplace(name, atom);
  return atom;
}

Rect Connection::mainDisplayInRoot() {
  if (mainDisplayRead_ == layoutChanges_) return mainDisplay_;
  mainDisplay_ = readMainDisplay();
  mainDisplayRead_ = layoutChanges_;
  return mainDisplay_;
}

void Connection::watchWindow(Window window, long mask) {
  long& selected = masks_[window];
  if ((selected & mask) == mask) return;
  selected |= mask;
  XSelectInput(display_, window, selected);
}

Rect Connection::readMainDisplay() {
  Rect whole{0, 0, static_cast<double>(DisplayWidth(display_, screen_)),
             static_cast<double>(DisplayHeight(display_, screen_))};
  if (!hasRandR_) return whole;
  RROutput primary = XRRGetOutputPrimary(display_, root_);
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display_, root_);
  if (!resources) return whole;
  Rect found = whole;
  bool have = false;
  for (int i = 0; i < resources->noutput && !have; ++i) {
    RROutput output = resources->outputs[i];
    // Without a primary output the first one with a CRTC stands for the main display.
    if (primary != None && output != primary) continue;
    XRROutputInfo* info = XRRGetOutputInfo(display_, resources, output);
    if (info && info->crtc != None) {
      XRRCrtcInfo* crtc = XRRGetCrtcInfo(display_, resources, info->crtc);
      if (crtc && crtc->width > 0 && crtc->height > 0) {
        found = Rect{static_cast<double>(crtc->x), static_cast<double>(crtc->y), static_cast<double>(crtc->width),
                     static_cast<double>(crtc->height)};
        have = true;
      }
      if (crtc) XRRFreeCrtcInfo(crtc);
    }
    if (info) XRRFreeOutputInfo(info);
  }
  XRRFreeScreenResources(resources);
  return found;
}

Point Connection::rootToTopLeft(Point root) {
  Rect main = mainDisplayInRoot();
  return Point{root.x - main.x, root.y - main.y};
}

Point Connection::topLeftToRoot(Point topLeft) {
  Rect main = mainDisplayInRoot();
  return Point{topLeft.x + main.x, topLeft.y + main.y};
}

Point Connection::rootToBottomLeft(Point root) {
  Rect main = mainDisplayInRoot();
  return Point{root.x - main.x, (main.y + main.height) - root.y};
}

void Connection::setWindowHandler(Window window, Handler handler) { handlers_[window] = std::move(handler); }

void Connection::removeWindowHandler(Window window) { handlers_.erase(window); }

int Connection::addObserver(Handler handler) {
  int id = nextListener_++;
  observers_.emplace(id, std::move(handler));
  return id;
}

void Connection::removeObserver(int id) { observers_.erase(id); }

// What the connection itself keeps: the layout of the screens and the masks of live windows.
void Connection::notice(XEvent& event) {
  // Raw input too: a key or a click may start or end what the next tick looks at.
  ++changes_;
  if (event.type == GenericEvent) return;
  if (event.type == DestroyNotify) masks_.erase(event.xdestroywindow.window);
  bool rootResized = event.type == ConfigureNotify && event.xconfigure.window == root_;
  bool randr = hasRandR_ && (event.type == randrEventBase_ + RRScreenChangeNotify || event.type == randrEventBase_ + RRNotify);
  if (!rootResized && !randr) return;
  // Keeps Xlib's own idea of the screen's size current.
  XRRUpdateConfiguration(&event);
  ++layoutChanges_;
}

int Connection::addListener(Handler handler) {
  int id = nextListener_++;
  listeners_.emplace(id, std::move(handler));
  return id;
}

void Connection::removeListener(int id) { listeners_.erase(id); }

void Connection::callEach(std::map<int, Handler>& handlers, XEvent& event) {
  // Handlers may be added or removed by what they call; walk a snapshot of the ids.
  std::vector<int> ids;
  for (const auto& [id, handler] : handlers) ids.push_back(id);
  for (int id : ids) {
    auto found = handlers.find(id);
    if (found == handlers.end()) continue;
    Handler handler = found->second;
    handler(event);
  }
}

void Connection::dispatch(XEvent& event) {
  notice(event);
  callEach(observers_, event);
  if (event.type != GenericEvent) {
    auto found = handlers_.find(event.xany.window);
    if (found != handlers_.end()) {
      // A handler may remove itself (a panel closing on its own click): call a copy.
      Handler handler = found->second;
      handler(event);
      return;
    }
  }
  callEach(listeners_, event);
}

}  // namespace platform::x11
