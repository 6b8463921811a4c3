#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "x_types.h"

using XWindow = ::Window;

typedef struct _GdkDisplay GdkDisplay;

// The X desktop around the host, as far as keeping a panel in front needs it: the stacking order
// of the desktop's clients and their frames, the active window and the owner of the keyboard
// focus. It reads through GDK's own connection and keeps what it read until an event says it
// changed, so that a pass over an unchanged desktop sends the X server nothing.
namespace platform::gtk {

struct Frame {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool intersects(const Frame& other) const;
};

class XDesktop {
 public:
  // Starts following GDK's default display; without an X11 display nothing is followed and every
  // answer below is the empty one.
  void start();
  bool following() const { return display_ != nullptr; }

  // What this desktop cannot tell, by name ("no_display", "not_x11", "no_window_manager",
  // "no_stacking_list", "no_active_window"); empty on a complete desktop.
  std::vector<std::string> limits();

  // The desktop's stacking order, the bottom first: the clients the window manager lists, or
  // without that list the root's children. 0 is never in it.
  const std::vector<XWindow>& stacking();
  // The position in stacking() of the host window (its own entry, or its frame's); nothing when it
  // is not stacked.
  std::optional<std::size_t> stackingIndex(XWindow hostWindow);
  // Whether a visible client above the window lies over any part of its frame.
  bool covered(XWindow hostWindow);

  // The process that owns the keyboard focus, else the one that owns the active window; 0 when
  // neither can be told.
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
  // that lists its stacking order, and a focus that stays on a window rather than following the
  // pointer.
  bool tellsEveryChange() const { return following() && windowManager_ && stackingFromWm_ && focusFollowed_; }

  // The number of requests sent on the connection so far, for measuring.
  unsigned long requestsSent() const;

  // Every X event of the host's connection passes here before GDK handles it.
  void handle(const XEvent& event);

 private:
  struct Client {
    bool read = false;
    bool viewable = false;
    bool hidden = false;
    bool overrideRedirect = false;
    Frame frame;
    XWindow topAncestor = 0;  // the root's child that holds it; 0 until asked
    long selectedMask = 0;   // what this connection asked to hear of a foreign window
  };

  Client& client(XWindow window);
  void readClient(XWindow window, Client& c);
  bool visible(XWindow window);
  XWindow topAncestor(XWindow window);
  bool isHostWindow(XWindow window) const;
  void watch(XWindow window, long mask);
  std::optional<pid_t> ownerPid(XWindow window);
  void readFocus();
  void readStacking();

  GdkDisplay* gdkDisplay_ = nullptr;
  Display* display_ = nullptr;
  XWindow root_ = 0;
  bool hasXRes_ = false;
  std::string limit_;  // why nothing is followed, when nothing is
  std::function<void()> onActivation_;
  std::function<void()> onFocus_;

  Atom netActiveWindow_ = 0;
  Atom netClientListStacking_ = 0;
  Atom netSupportingWmCheck_ = 0;
  Atom netFrameExtents_ = 0;
  Atom netWmState_ = 0;
  Atom netWmStateHidden_ = 0;
  Atom netWmPid_ = 0;

  bool wmDirty_ = true;
  bool windowManager_ = false;
  bool stackingDirty_ = true;
  bool stackingFromWm_ = false;
  std::vector<XWindow> stacking_;
  bool activeDirty_ = true;
  XWindow active_ = 0;
  bool focusDirty_ = true;
  bool focusFollowed_ = false;
  std::uint64_t eventsSeen_ = 0;
  pid_t focusPid_ = 0;
  std::unordered_map<XWindow, Client> clients_;
  std::unordered_map<XWindow, pid_t> pids_;
};

}  // namespace platform::gtk
