#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <sys/types.h>
#include <vector>

#include "platform/app/application.h"
#include "platform/app/window.h"
#include "x_desktop.h"

// What the library keeps of the GTK host it was loaded into: a record per toplevel, the
// notification observers, the timers, and the X desktop around the host. One instance per process,
// made on first use on the main thread and never freed, since the host may call in until it quits.
namespace platform::app {

struct Window {
  GtkWindow* widget = nullptr;
  std::uint64_t serial = 0;
  // The level is the library's own notion; the desktop only knows "kept above" or not.
  WindowLevel level = 0;
  bool hidesOnDeactivate = false;
  int animationBehavior = 0;
  // Hidden by the host's deactivation; shown again when the host becomes active.
  bool hiddenByDeactivation = false;
  // Deiconifying is asynchronous: once the desktop confirmed it, the window reads as restored even
  // before GTK has processed the change; until then it reads as GTK last saw it.
  mutable double restoredAt = -1;
  bool wasActive = false;
};

}  // namespace platform::app

namespace platform::gtk {

using app::Window;

// The X window of a host toplevel; 0 before it is realized or away from X11.
unsigned long xidOf(const Window* window);

// Shows a hidden toplevel without giving it the focus, kept above as its level says: a window
// manager forgets a withdrawn window's state, and GTK with it, so the state goes out again with
// the map.
void showQuietly(Window* window);

class Host {
 public:
  static Host& instance();

  // Every live toplevel of the host, adopted on the way, in creation order.
  std::vector<Window*> toplevels();
  Window* find(std::uint64_t serial) const;
  Window* recordOf(GtkWindow* widget);

  // Active as the last settling found it, so that the state read agrees with the notifications
  // posted and the windows hidden with them; the window with the focus is read as it is now.
  bool isActive() const { return active_; }
  Window* activeWindow();

  XDesktop& desktop() { return desktop_; }

  app::ObserverToken addObserver(app::Notification name, std::uint64_t objectSerial,
                                 std::function<void(Window*)> callback);
  void removeObserver(app::ObserverToken token);
  app::ObserverToken addWorkspaceObserver(std::function<void(pid_t)> callback);
  void removeWorkspaceObserver(app::ObserverToken token);

  // Runs the host's pending state changes now rather than from the idle callback.
  void settle();

 private:
  Host();
  Window* adopt(GtkWindow* widget);
  void forget(Window* window);
  void scheduleSettle();
  void post(app::Notification name, Window* window);
  void applyDeactivation(bool active);

  static void onDestroy(GtkWidget* widget, gpointer host);
  static void onActiveChanged(GObject* widget, GParamSpec*, gpointer host);
  static gboolean onMapped(GtkWidget* widget, GdkEvent*, gpointer host);
  static gboolean onSettle(gpointer host);

  struct Observer {
    app::Notification name;
    std::uint64_t object;  // serial, 0 for any
    std::function<void(Window*)> callback;
  };

  XDesktop desktop_;
  std::map<std::uint64_t, std::unique_ptr<Window>> windows_;  // by serial, so in creation order
  std::uint64_t nextSerial_ = 1;
  std::map<app::ObserverToken, Observer> observers_;
  std::map<app::ObserverToken, std::function<void(pid_t)>> workspaceObservers_;
  app::ObserverToken nextToken_ = 1;
  guint settleSource_ = 0;
  bool active_ = false;
  bool activationPending_ = false;
};

}  // namespace platform::gtk
