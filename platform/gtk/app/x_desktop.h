#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "x_types.h"

using XWindow = ::Window;

typedef struct _GdkDisplay GdkDisplay;

namespace platform::x11 {
class DesktopModel;
}

// The X desktop around the host, as far as keeping a panel in front needs it: the stacking order
// of the desktop's clients and their frames, the active window and the frontmost application. The
// desktop model keeps all of it from the events of GDK's own connection, which this feeds it from a
// GDK event filter, so that a pass over an unchanged desktop sends the X server nothing; the model
// traps its errors with GDK's traps and asks for the root's events through GDK.
namespace platform::gtk {

class XDesktop {
 public:
  XDesktop();
  ~XDesktop();
  XDesktop(const XDesktop&) = delete;
  XDesktop& operator=(const XDesktop&) = delete;

  // Starts following GDK's default display; without an X11 display nothing is followed and every
  // answer below is the empty one.
  void start();
  bool following() const { return model_ != nullptr; }

  // What this desktop cannot tell, by name ("no_display", "not_x11", "no_window_manager",
  // "no_stacking_list", "no_active_window"); empty on a complete desktop.
  std::vector<std::string> limits();

  // The desktop's stacking order, the bottom first: the clients the window manager lists, or
  // without that list the root's children resolved to their clients. 0 is never in it.
  const std::vector<XWindow>& stacking();
  // The position in stacking() of the host window; nothing when it is not stacked.
  std::optional<std::size_t> stackingIndex(XWindow hostWindow);
  // Whether a visible client above the window lies over any part of its frame.
  bool covered(XWindow hostWindow);

  // The frontmost application by the desktop model's rule; 0 when it cannot be told.
  pid_t frontmostPid();
  // The window manager's active window, 0 without one.
  XWindow activeWindow();

  // Called on the main thread, from GDK's event dispatch, when the active window changed and when
  // the keyboard focus moved.
  void setActivationHandler(std::function<void()> handler) { onActivation_ = std::move(handler); }
  void setFocusHandler(std::function<void()> handler) { onFocus_ = std::move(handler); }

  // Waits, up to the timeout, until the X server reports the window mapped, without handling or
  // taking any event: GDK still sees every event afterwards. False on timeout or without X.
  bool awaitMapped(XWindow window, double timeoutSeconds);

  // Counts every X event the host's connection has received; a changed count means something on
  // the desktop or in the host may have changed.
  std::uint64_t eventsSeen() const { return eventsSeen_; }
  // Whether every change that the answers above depend on arrives as an event: a window manager
  // that lists its stacking order, and a focus on a window rather than on the pointer.
  bool tellsEveryChange() const;

  // Every X event of the host's connection passes here before GDK handles it.
  void handle(const XEvent& event);

 private:
  class GdkLink;

  GdkDisplay* gdkDisplay_ = nullptr;
  Display* display_ = nullptr;
  std::string limit_;  // why nothing is followed, when nothing is
  std::function<void()> onActivation_;
  std::function<void()> onFocus_;
  std::uint64_t eventsSeen_ = 0;
  std::unique_ptr<GdkLink> link_;
  std::unique_ptr<x11::DesktopModel> model_;
};

}  // namespace platform::gtk
