#include "x_desktop_gnustep.h"

#import <GNUstepGUI/GSDisplayServer.h>

#include <fcntl.h>

#include <algorithm>

#include "desktop_model.h"
#include "error_traps.h"
#include "host.h"
#include "platform/app/window.h"

// After the others: Xlib's macros (None, Success, Above) clash with names in them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

// The run loop's watcher of the connection. Thin for the same reason as TaviskTrampoline: the
// runtime keeps one class of a name for every library built from this code.
typedef bool (*TaviskWatchCall)(void* context);

@interface TaviskRunLoopWatcher : NSObject <RunLoopEvents> {
 @public
  TaviskWatchCall waiting_;  // whether events wait already read
  TaviskWatchCall pump_;
  void* context_;
}
@end

@implementation TaviskRunLoopWatcher

- (void)receivedEvent:(void*)data type:(RunLoopEventType)type extra:(void*)extra forMode:(NSString*)mode {
  (void)data;
  (void)type;
  (void)extra;
  (void)mode;
  TaviskWatchCall pump = pump_;
  void* context = context_;
  if (pump == nullptr) return;
  [self retain];
  platform::appkit::guarded([&] { pump(context); });
  [self release];
}

// Events Xlib has read already leave the descriptor quiet: the loop must not sleep on them.
- (BOOL)runLoopShouldBlock:(BOOL*)trigger {
  bool waiting = false;
  TaviskWatchCall check = waiting_;
  void* context = context_;
  if (check != nullptr) platform::appkit::guarded([&] { waiting = check(context); });
  if (trigger != nullptr) *trigger = waiting ? YES : NO;
  return waiting ? NO : YES;
}

@end

namespace platform::appkit {

namespace {

using x11::TrappedErrors;

// Xlib has one error handler per process, and GNUstep's is in place: ours takes the errors of our
// own connection (to the error traps) and hands every other one to GNUstep's.
Display* ownDisplay = nullptr;
XErrorHandler trapsHandler = nullptr;
XErrorHandler hostHandler = nullptr;

int chainedErrorHandler(Display* display, XErrorEvent* error) {
  if (display == ownDisplay && trapsHandler != nullptr) return trapsHandler(display, error);
  return hostHandler != nullptr ? hostHandler(display, error) : 0;
}

bool eventsWaitingIn(void* desktop) { return static_cast<XDesktop*>(desktop)->eventsWaiting(); }

bool pumpEvents(void* desktop) {
  static_cast<XDesktop*>(desktop)->pump();
  return true;
}

int noDisplay(Display*) { return 0; }

// _NET_WM_STATE's actions.
constexpr long kStateRemove = 0;
constexpr long kStateAdd = 1;
// The message comes from an ordinary application.
constexpr long kSourceApplication = 1;

}  // namespace

// The model's link on a connection of our own: errors trapped by request number, events asked for
// directly. No window counts as our own here: GNUstep's windows are another client's to this
// connection, which hears of them through masks of its own, and the X Resource extension names this
// process as their owner.
class XDesktop::Link : public x11::DesktopLink {
 public:
  explicit Link(Display* display) : display_(display), traps_(display) {}

  void trapErrors() override { traps_.push(); }
  void untrapErrors() override { traps_.pop(); }
  void selectEvents(XWindow window, long mask) override {
    long& selected = masks_[window];
    if ((selected & mask) == mask) return;
    selected |= mask;
    XSelectInput(display_, window, selected);
  }
  bool ownsWindow(XWindow) const override { return false; }
  void forget(XWindow window) { masks_.erase(window); }

 private:
  Display* display_;
  x11::ErrorTraps traps_;
  std::map<XWindow, long> masks_;
};

XWindow xWindowOf(NSWindow* window) {
  const NSInteger number = [window windowNumber];
  GSDisplayServer* server = GSCurrentServer();
  if (number <= 0 || server == nil) return 0;
  return static_cast<XWindow>(reinterpret_cast<std::uintptr_t>([server windowDevice:static_cast<int>(number)]));
}

XDesktop* XDesktop::instance() {
  static XDesktop* desktop = nullptr;
  if (desktop == nullptr) {
    if (![NSThread isMainThread]) return nullptr;
    desktop = new XDesktop();
  }
  if (desktop->retry_ && [NSThread isMainThread]) desktop->start();
  return desktop;
}

XDesktop::XDesktop() : display_(nullptr, &noDisplay) {}

XDesktop::~XDesktop() = default;

void XDesktop::start() {
  // The host's application and its back end come first; without them there is no display to
  // follow yet.
  if (NSApp == nil) return;
  GSDisplayServer* server = GSCurrentServer();
  if (server == nil) return;
  retry_ = false;
  Class xServer = NSClassFromString(@"XGServer");
  if (xServer == nil || ![server isKindOfClass:xServer]) {
    limit_ = "not_x11";
    return;
  }
  auto* hostDisplay = static_cast<Display*>([server serverDevice]);
  if (hostDisplay == nullptr) return;
  Display* display = XOpenDisplay(DisplayString(hostDisplay));
  if (display == nullptr) return;
  display_ = std::unique_ptr<Display, int (*)(Display*)>(display, &XCloseDisplay);
  const int descriptor = ConnectionNumber(display);
  const int flags = ::fcntl(descriptor, F_GETFD);
  if (flags < 0 || ::fcntl(descriptor, F_SETFD, flags | FD_CLOEXEC) < 0) {
    display_.reset();
    return;
  }
  ownDisplay = display;
  hostHandler = XSetErrorHandler(nullptr);
  link_ = std::make_unique<Link>(display);
  trapsHandler = XSetErrorHandler(&chainedErrorHandler);
  model_ = std::make_unique<x11::DesktopModel>(display, *link_);

  TaviskRunLoopWatcher* watcher = [[TaviskRunLoopWatcher alloc] init];
  watcher->waiting_ = &eventsWaitingIn;
  watcher->pump_ = &pumpEvents;
  watcher->context_ = this;
  watcher_ = watcher;
  NSArray* modes = commonModes();
  for (NSUInteger i = 0; i < [modes count]; ++i) {
    [[NSRunLoop mainRunLoop] addEvent:reinterpret_cast<void*>(static_cast<std::intptr_t>(descriptor))
                                 type:ET_RDESC
                              watcher:watcher
                              forMode:[modes objectAtIndex:i]];
  }
  XFlush(display);
}

std::vector<std::string> XDesktop::limits() {
  if (!following()) return {limit_};
  return model_->limits();
}

bool XDesktop::tellsEveryChange() {
  if (!following()) return false;
  model_->windowManager();
  return model_->announcesEveryChange();
}

bool XDesktop::eventsWaiting() const { return following() && XEventsQueued(display_.get(), QueuedAlready) > 0; }

void XDesktop::pump() {
  if (!following()) return;
  Display* display = display_.get();
  bool activation = false;
  const std::uint64_t before = eventsSeen_;
  while (XEventsQueued(display, QueuedAfterReading) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    ++eventsSeen_;
    if (event.type == DestroyNotify) link_->forget(event.xdestroywindow.window);
    if (model_->handle(event).activeWindow) activation = true;
    handle(event);
  }
  XFlush(display);
  if (activation && onActivation_) onActivation_();
  if (eventsSeen_ != before && onEvents_) onEvents_();
}

// A window manager forgets a withdrawn window's state: once it manages the window again (it maps
// it, and names its state), the window is kept above again.
void XDesktop::handle(const XEvent& event) {
  switch (event.type) {
    case MapNotify:
      if (above_.contains(event.xmap.window) && managed(event.xmap.window)) sendAbove(event.xmap.window, true);
      return;
    case PropertyNotify:
      if (event.xproperty.atom == model_->atom("WM_STATE") && event.xproperty.state == PropertyNewValue &&
          above_.contains(event.xproperty.window) && managed(event.xproperty.window)) {
        sendAbove(event.xproperty.window, true);
      }
      return;
    case CreateNotify:
      if (!pendingAbove_.empty()) resolvePending();
      return;
    case DestroyNotify:
      above_.erase(event.xdestroywindow.window);
      return;
    default:
      return;
  }
}

std::optional<std::size_t> XDesktop::stackingIndex(XWindow window) {
  return following() ? model_->stackingIndex(window) : std::nullopt;
}

bool XDesktop::covered(XWindow window) { return following() && model_->coveredFromAbove(window); }

pid_t XDesktop::frontmostPid() { return following() ? model_->frontmostPid().value_or(0) : 0; }

// Managed: a window manager runs and has given the window a state other than withdrawn.
bool XDesktop::managed(XWindow window) {
  if (!model_->windowManager()) return false;
  Display* display = display_.get();
  const Atom wmState = model_->atom("WM_STATE");
  Atom type = 0;
  int format = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  int status = 0;
  {
    TrappedErrors trapped(*link_);
    status = XGetWindowProperty(display, window, wmState, 0, 1, False, wmState, &type, &format, &items, &after, &data);
  }
  bool managedNow = status == Success && type == wmState && format == 32 && items >= 1 &&
                    reinterpret_cast<const long*>(data)[0] != WithdrawnState;
  if (data != nullptr) XFree(data);
  return managedNow;
}

void XDesktop::sendAbove(XWindow window, bool above) {
  Display* display = display_.get();
  const Atom state = model_->atom("_NET_WM_STATE");
  const Atom aboveAtom = model_->atom("_NET_WM_STATE_ABOVE");
  TrappedErrors trapped(*link_);
  if (managed(window)) {
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = window;
    message.xclient.message_type = state;
    message.xclient.format = 32;
    message.xclient.data.l[0] = above ? kStateAdd : kStateRemove;
    message.xclient.data.l[1] = static_cast<long>(aboveAtom);
    message.xclient.data.l[2] = 0;
    message.xclient.data.l[3] = kSourceApplication;
    XSendEvent(display, model_->root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &message);
    return;
  }
  // Not managed: the state is the window's own property, read by a window manager when it maps
  // the window.
  Atom type = 0;
  int format = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::vector<long> states;
  if (XGetWindowProperty(display, window, state, 0, 1024, False, XA_ATOM, &type, &format, &items, &after, &data) ==
          Success &&
      type == XA_ATOM && format == 32) {
    const auto* atoms = reinterpret_cast<const long*>(data);
    states.assign(atoms, atoms + items);
  }
  if (data != nullptr) XFree(data);
  const bool present = std::find(states.begin(), states.end(), static_cast<long>(aboveAtom)) != states.end();
  if (above == present) return;
  if (above) {
    states.push_back(static_cast<long>(aboveAtom));
  } else {
    std::erase(states, static_cast<long>(aboveAtom));
  }
  XChangeProperty(display, window, state, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(states.data()),
                  static_cast<int>(states.size()));
}

void XDesktop::keepAbove(app::Window* window, bool above) {
  if (!following()) return;
  const XWindow xid = xWindowOf(window->window);
  if (xid == 0) {
    if (above) {
      pendingAbove_.insert(window->serial);
    } else {
      pendingAbove_.erase(window->serial);
    }
    return;
  }
  pendingAbove_.erase(window->serial);
  if (above && above_.contains(xid)) return;
  if (above) {
    above_.insert(xid);
  } else {
    above_.erase(xid);
  }
  {
    // Its maps and its window manager state are heard of, to say the state again after each map.
    TrappedErrors trapped(*link_);
    link_->selectEvents(xid, StructureNotifyMask | PropertyChangeMask);
  }
  sendAbove(xid, above);
  XFlush(display_.get());
}

// GNUstep makes a window's X window when the window first comes on screen.
void XDesktop::resolvePending() {
  const std::set<std::uint64_t> pending = pendingAbove_;
  for (std::uint64_t serial : pending) {
    app::Window* window = Host::instance().find(serial);
    if (window == nullptr) {
      pendingAbove_.erase(serial);
      continue;
    }
    if (xWindowOf(window->window) != 0) keepAbove(window, [window->window level] >= app::kFloatingLevel);
  }
}

}  // namespace platform::appkit
