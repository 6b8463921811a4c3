#include "platform/app/window.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "host.h"
#include "platform/clock.h"

namespace platform::app {

using gtk::Host;
using gtk::showQuietly;
using gtk::xidOf;

namespace {

// How long a deiconify the desktop has confirmed reads as done before GTK has caught up, and how
// long we wait for the confirmation.
constexpr double kRestoreGrace = 1.0;
constexpr double kRestoreWait = 0.5;

GtkWidget* widgetOf(const Window* window) { return GTK_WIDGET(window->widget); }

bool iconified(const Window* window) {
  GdkWindow* gdkWindow = gtk_widget_get_window(widgetOf(window));
  return gdkWindow != nullptr && (gdk_window_get_state(gdkWindow) & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

// The time of the user's last input in the host, which the window manager weighs before it lets a
// window take the focus.
guint32 userTime(const Window* window) {
  const guint32 now = gtk_get_current_event_time();
  if (now != GDK_CURRENT_TIME) return now;
  GdkDisplay* display = gtk_widget_get_display(widgetOf(window));
  return GDK_IS_X11_DISPLAY(display) ? gdk_x11_display_get_user_time(display) : GDK_CURRENT_TIME;
}

void raise(Window* window) {
  showQuietly(window);
  if (GdkWindow* gdkWindow = gtk_widget_get_window(widgetOf(window))) gdk_window_raise(gdkWindow);
}

}  // namespace

const char* title(const Window* window) {
  const char* text = gtk_window_get_title(window->widget);
  return text ? text : "";
}

void setTitle(Window* window, const char* text) { gtk_window_set_title(window->widget, text ? text : ""); }

WindowLevel level(const Window* window) { return window->level; }

void setLevel(Window* window, WindowLevel value) {
  const bool above = value >= kFloatingLevel;
  const bool wasAbove = window->level >= kFloatingLevel;
  window->level = value;
  if (above == wasAbove) return;
  gtk_window_set_keep_above(window->widget, above);
  // Let down from the layer kept above, a window lands wherever the window manager files it, which
  // may be under the window the user just left; the key window stays in front, where it was.
  if (!above && gtk_window_is_active(window->widget)) {
    if (GdkWindow* gdkWindow = gtk_widget_get_window(widgetOf(window))) gdk_window_raise(gdkWindow);
  }
}

bool hidesOnDeactivate(const Window* window) { return window->hidesOnDeactivate; }

void setHidesOnDeactivate(Window* window, bool hides) { window->hidesOnDeactivate = hides; }

bool isMinimized(const Window* window) {
  const bool gtkSays = iconified(window);
  if (window->restoredAt < 0) return gtkSays;
  if (!gtkSays || platform::uptimeSeconds() - window->restoredAt > kRestoreGrace) {
    window->restoredAt = -1;
    return gtkSays;
  }
  return false;
}

bool isVisible(const Window* window) { return gtk_widget_get_visible(widgetOf(window)) && !isMinimized(window); }

unsigned occlusionState(const Window* window) {
  if (!isVisible(window)) return 0;
  return Host::instance().desktop().covered(xidOf(window)) ? 0u : kOcclusionVisible;
}

// A modal window that stands on the window plays the part of a sheet attached to it.
Window* attachedSheet(const Window* window) {
  for (Window* other : Host::instance().toplevels()) {
    if (other == window || !gtk_widget_get_visible(widgetOf(other))) continue;
    if (gtk_window_get_modal(other->widget) && gtk_window_get_transient_for(other->widget) == window->widget) {
      return other;
    }
  }
  return nullptr;
}

// The desktop animates nothing the library could turn off; the setting is kept and read back.
int animationBehavior(const Window* window) { return window->animationBehavior; }

void setAnimationBehavior(Window* window, int behavior) { window->animationBehavior = behavior; }

std::int64_t windowNumber(const Window* window) {
  const unsigned long xid = xidOf(window);
  return xid != 0 ? static_cast<std::int64_t>(xid) : static_cast<std::int64_t>(window->serial);
}

// Deiconifying goes through the window manager; the window reads as restored once the X server has
// mapped it again, and the wait for that is short and bounded.
void deminiaturize(Window* window) {
  if (!iconified(window)) return;
  gtk_window_deiconify(window->widget);
  if (Host::instance().desktop().awaitMapped(xidOf(window), kRestoreWait)) {
    window->restoredAt = platform::uptimeSeconds();
  }
}

void makeKey(Window* window) {
  GdkWindow* gdkWindow = gtk_widget_get_window(widgetOf(window));
  if (gdkWindow == nullptr || !gtk_widget_get_visible(widgetOf(window))) return;
  gdk_window_focus(gdkWindow, userTime(window));
}

// The desktop has no rule that keeps an inactive application's windows behind the active one's:
// the ordinary ordering and the one regardless of activity both raise the window without focus.
void orderFront(Window* window, void*) { raise(window); }

void orderFrontRegardless(Window* window) { raise(window); }

void makeKeyAndOrderFront(Window* window, void*) {
  window->hiddenByDeactivation = false;
  if (!gtk_widget_get_visible(widgetOf(window))) gtk_window_set_keep_above(window->widget, window->level >= kFloatingLevel);
  gtk_window_present_with_time(window->widget, userTime(window));
}

void orderOut(Window* window, void*) {
  window->hiddenByDeactivation = false;
  gtk_widget_hide(widgetOf(window));
}

std::uint64_t windowSerial(const Window* window) { return window->serial; }

Window* liveWindow(std::uint64_t serial) { return Host::instance().find(serial); }

}  // namespace platform::app
