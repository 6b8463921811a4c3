#include "x_desktop.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <poll.h>

#include <X11/Xlib.h>

#include <unordered_map>

#include "desktop_model.h"
#include "platform/clock.h"

namespace platform::gtk {

namespace {

// The root's core event masks as GDK names them, so that GDK sets them itself and keeps them when
// it changes the root's mask again.
constexpr std::pair<long, GdkEventMask> kRootMasks[] = {
    {SubstructureNotifyMask, GDK_SUBSTRUCTURE_MASK},
    {StructureNotifyMask, GDK_STRUCTURE_MASK},
    {PropertyChangeMask, GDK_PROPERTY_CHANGE_MASK},
    {FocusChangeMask, GDK_FOCUS_CHANGE_MASK},
};

GdkFilterReturn filterEvent(GdkXEvent* xevent, GdkEvent*, gpointer desktop) {
  static_cast<XDesktop*>(desktop)->handle(*static_cast<XEvent*>(xevent));
  return GDK_FILTER_CONTINUE;
}

const std::vector<XWindow>& noWindows() {
  static const auto* none = new std::vector<XWindow>();
  return *none;
}

}  // namespace

// The model's link inside a GTK host: GDK's error traps, which leave GDK's handler in place; the
// root's events asked for through GDK; other clients' windows asked directly, adding to what was
// asked before. The host's own windows are GDK's business.
class XDesktop::GdkLink : public x11::DesktopLink {
 public:
  explicit GdkLink(GdkDisplay* display)
      : display_(display), xdisplay_(gdk_x11_display_get_xdisplay(display)), root_(DefaultRootWindow(xdisplay_)) {}

  void trapErrors() override { gdk_x11_display_error_trap_push(display_); }
  void untrapErrors() override { gdk_x11_display_error_trap_pop_ignored(display_); }

  void selectEvents(XWindow window, long mask) override {
    if (window == root_) {
      GdkWindow* root = gdk_screen_get_root_window(gdk_display_get_default_screen(display_));
      int events = gdk_window_get_events(root);
      for (const auto& [core, gdk] : kRootMasks) {
        if (mask & core) events |= gdk;
      }
      gdk_window_set_events(root, static_cast<GdkEventMask>(events));
      return;
    }
    if (ownsWindow(window)) return;
    long& selected = masks_[window];
    if ((selected & mask) == mask) return;
    selected |= mask;
    XSelectInput(xdisplay_, window, selected);
  }

  // GDK keeps a window of its own for the root and for foreign windows it was handed: neither is
  // the host's.
  bool ownsWindow(XWindow window) const override {
    GdkWindow* known = gdk_x11_window_lookup_for_display(display_, window);
    if (known == nullptr) return false;
    const GdkWindowType type = gdk_window_get_window_type(known);
    return type != GDK_WINDOW_ROOT && type != GDK_WINDOW_FOREIGN;
  }

  void forget(XWindow window) { masks_.erase(window); }

 private:
  GdkDisplay* display_;
  Display* xdisplay_;
  XWindow root_;
  std::unordered_map<XWindow, long> masks_;
};

XDesktop::XDesktop() = default;
XDesktop::~XDesktop() = default;

void XDesktop::start() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) {
    limit_ = "no_display";
    return;
  }
  if (!GDK_IS_X11_DISPLAY(display)) {
    limit_ = "not_x11";
    return;
  }
  gdkDisplay_ = display;
  display_ = gdk_x11_display_get_xdisplay(display);
  link_ = std::make_unique<GdkLink>(display);
  model_ = std::make_unique<x11::DesktopModel>(display_, *link_);
  gdk_window_add_filter(nullptr, &filterEvent, this);
}

std::vector<std::string> XDesktop::limits() {
  if (!following()) return {limit_};
  return model_->limits();
}

bool XDesktop::tellsEveryChange() const { return following() && model_->announcesEveryChange(); }

void XDesktop::handle(const XEvent& event) {
  ++eventsSeen_;
  if (event.type == DestroyNotify) link_->forget(event.xdestroywindow.window);
  const x11::DesktopModel::Changes changes = model_->handle(event);
  if (changes.activeWindow && onActivation_) onActivation_();
  if (changes.focus && onFocus_) onFocus_();
}

const std::vector<XWindow>& XDesktop::stacking() {
  if (!following()) return noWindows();
  return model_->clientsBottomToTop();
}

std::optional<std::size_t> XDesktop::stackingIndex(XWindow hostWindow) {
  return following() ? model_->stackingIndex(hostWindow) : std::nullopt;
}

bool XDesktop::covered(XWindow hostWindow) { return following() && model_->coveredFromAbove(hostWindow); }

XWindow XDesktop::activeWindow() { return following() ? model_->activeWindow() : 0; }

pid_t XDesktop::frontmostPid() { return following() ? model_->frontmostPid().value_or(0) : 0; }

namespace {

struct MapWanted {
  XWindow window;
  bool seen = false;
};

// Looks at each queued event and takes none.
Bool noteMapped(Display*, XEvent* event, XPointer arg) {
  auto* wanted = reinterpret_cast<MapWanted*>(arg);
  if (event->type == MapNotify && event->xmap.window == wanted->window) wanted->seen = true;
  return False;
}

}  // namespace

bool XDesktop::awaitMapped(XWindow window, double timeoutSeconds) {
  if (!following() || window == 0) return false;
  const double deadline = platform::uptimeSeconds() + timeoutSeconds;
  XFlush(display_);
  MapWanted wanted{window};
  for (;;) {
    XEvent unused;
    XEventsQueued(display_, QueuedAfterReading);
    XCheckIfEvent(display_, &unused, &noteMapped, reinterpret_cast<XPointer>(&wanted));
    if (wanted.seen) return true;
    const double left = deadline - platform::uptimeSeconds();
    if (left <= 0) return false;
    pollfd fd{ConnectionNumber(display_), POLLIN, 0};
    ::poll(&fd, 1, static_cast<int>(left * 1000) + 1);
  }
}

}  // namespace platform::gtk
