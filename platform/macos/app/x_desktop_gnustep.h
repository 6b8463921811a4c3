#pragma once

#import <AppKit/AppKit.h>

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "x_types.h"

#include "platform/app/window.h"

namespace platform::x11 {
class DesktopModel;
}

// The X desktop that the host's GNUstep back end draws on, for what GNUstep does not tell: the
// stacking order of every client, what covers a window, the frontmost application, the window
// manager's active window and its "kept above" state. One desktop model (platform/linux/x11) keeps
// it from events, so that a look at an unchanged desktop sends the X server nothing.
//
// It reads on an X connection of its own to GNUstep's display, rather than GNUstep's: GNUstep's
// back end takes every event of its connection for itself and offers no filter in front of it, and
// the model must see the root's. A connection of our own hears what it asks for with masks of its
// own, which leave GNUstep's untouched; its descriptor is watched by the main run loop.
namespace platform::appkit {

using XWindow = ::Window;

class XDesktop {
 public:
  // The desktop, made on first use on the main thread and kept for the life of the process; null
  // off the main thread before it was made. Without the host's application, or before GNUstep's
  // back end is up, it follows nothing and is asked again at the next use.
  static XDesktop* instance();

  ~XDesktop();
  XDesktop(const XDesktop&) = delete;
  XDesktop& operator=(const XDesktop&) = delete;

  bool following() const { return model_ != nullptr; }
  // What this desktop cannot tell, by name ("no_display", "not_x11", "no_window_manager",
  // "no_stacking_list", "no_active_window"); empty on a complete desktop.
  std::vector<std::string> limits();

  // The position of a client in the desktop's stacking order, the bottom first.
  std::optional<std::size_t> stackingIndex(XWindow window);
  // Whether a visible client stacked above the window lies over any part of its frame.
  bool covered(XWindow window);
  // The frontmost application by the desktop model's rule; 0 when it cannot be told.
  pid_t frontmostPid();

  // Puts _NET_WM_STATE_ABOVE on the window's X window, or takes it off: by a message to the window
  // manager while it manages the window, else on the window itself, where a window manager looks
  // when it maps the window. It goes out again each time the window is mapped, since a window
  // manager forgets a withdrawn window's state. A window without an X window yet gets it once
  // GNUstep has made one.
  void keepAbove(app::Window* window, bool above);

  // Called, from the run loop, when the window manager names another active window.
  void setActivationHandler(std::function<void()> handler) { onActivation_ = std::move(handler); }
  // Called, from the run loop, after the connection brought events of any kind.
  void setEventHandler(std::function<void()> handler) { onEvents_ = std::move(handler); }

  // Counts the events of the connection: a changed count means the desktop may have changed.
  std::uint64_t eventsSeen() const { return eventsSeen_; }
  // Whether every change the answers above depend on arrives as an event, as last read; whether a
  // window manager runs, which no answer above needs, is read here when not known.
  bool tellsEveryChange();

  // Handles every event that can be had without waiting; the run loop calls it when the
  // connection is readable, and at once while Xlib holds events already read.
  void pump();
  bool eventsWaiting() const;

 private:
  class Link;
  XDesktop();
  void start();
  void handle(const XEvent& event);
  bool managed(XWindow window);
  void sendAbove(XWindow window, bool above);
  void resolvePending();

  bool retry_ = true;  // nothing followed yet, for a reason that may pass
  std::string limit_ = "no_display";
  std::unique_ptr<Display, int (*)(Display*)> display_;
  std::unique_ptr<Link> link_;
  std::unique_ptr<x11::DesktopModel> model_;
  id watcher_ = nil;
  std::function<void()> onActivation_;
  std::function<void()> onEvents_;
  std::uint64_t eventsSeen_ = 0;
  std::set<XWindow> above_;                // X windows we keep above
  std::set<std::uint64_t> pendingAbove_;   // serials of windows kept above without an X window yet
};

// The X window GNUstep draws the window in; 0 before it has one.
XWindow xWindowOf(NSWindow* window);

}  // namespace platform::appkit
