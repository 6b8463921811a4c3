#include "host.h"

#include <gdk/gdkx.h>

#include <algorithm>

namespace platform::gtk {

namespace {

// The record of a toplevel, kept on the widget itself; null once the widget has been destroyed.
constexpr const char* kRecordKey = "tavisk-window-record";
constexpr const char* kDestroyedKey = "tavisk-window-destroyed";

bool isToplevel(GtkWindow* widget) {
  return gtk_window_get_window_type(widget) == GTK_WINDOW_TOPLEVEL &&
         g_object_get_data(G_OBJECT(widget), kDestroyedKey) == nullptr &&
         !gtk_widget_in_destruction(GTK_WIDGET(widget));
}

}  // namespace

unsigned long xidOf(const Window* window) {
  GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window->widget));
  if (gdkWindow == nullptr || !GDK_IS_X11_WINDOW(gdkWindow)) return 0;
  return gdk_x11_window_get_xid(gdkWindow);
}

void showQuietly(Window* window) {
  window->hiddenByDeactivation = false;
  GtkWidget* widget = GTK_WIDGET(window->widget);
  if (gtk_widget_get_visible(widget)) return;
  gtk_window_set_keep_above(window->widget, window->level >= app::kFloatingLevel);
  const gboolean focusOnMap = gtk_window_get_focus_on_map(window->widget);
  gtk_window_set_focus_on_map(window->widget, FALSE);
  gtk_widget_show(widget);
  gtk_window_set_focus_on_map(window->widget, focusOnMap);
}

Host& Host::instance() {
  // Never destroyed: the host may call in, and GTK may run our callbacks, until the process ends.
  static Host* host = new Host();
  return *host;
}

Host::Host() {
  desktop_.start();
  desktop_.setActivationHandler([this] {
    activationPending_ = true;
    scheduleSettle();
  });
  // A window the host made since the last look is adopted when it takes the focus.
  desktop_.setFocusHandler([this] { scheduleSettle(); });
  for (Window* window : toplevels()) window->wasActive = gtk_window_is_active(window->widget);
  active_ = activeWindow() != nullptr;
}

Window* Host::adopt(GtkWindow* widget) {
  if (auto* known = static_cast<Window*>(g_object_get_data(G_OBJECT(widget), kRecordKey))) return known;
  if (!isToplevel(widget)) return nullptr;
  auto record = std::make_unique<Window>();
  record->widget = widget;
  record->serial = nextSerial_++;
  // A window the host keeps above counts as floating, the level the desktop can show.
  GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(widget));
  if (gdkWindow && (gdk_window_get_state(gdkWindow) & GDK_WINDOW_STATE_ABOVE)) record->level = app::kFloatingLevel;
  // Adopted while active, it has just become key as far as the observers know.
  record->wasActive = false;
  Window* window = record.get();
  windows_.emplace(window->serial, std::move(record));
  g_object_set_data(G_OBJECT(widget), kRecordKey, window);
  g_signal_connect(widget, "destroy", G_CALLBACK(&Host::onDestroy), this);
  g_signal_connect(widget, "notify::is-active", G_CALLBACK(&Host::onActiveChanged), this);
  g_signal_connect(widget, "map-event", G_CALLBACK(&Host::onMapped), this);
  return window;
}

void Host::forget(Window* window) {
  g_object_set_data(G_OBJECT(window->widget), kRecordKey, nullptr);
  g_object_set_data(G_OBJECT(window->widget), kDestroyedKey, GINT_TO_POINTER(1));
  g_signal_handlers_disconnect_by_data(window->widget, this);
  windows_.erase(window->serial);
}

std::vector<Window*> Host::toplevels() {
  GList* list = gtk_window_list_toplevels();
  for (GList* item = list; item != nullptr; item = item->next) adopt(GTK_WINDOW(item->data));
  g_list_free(list);
  std::vector<Window*> live;
  live.reserve(windows_.size());
  for (auto& [serial, window] : windows_) live.push_back(window.get());
  return live;
}

Window* Host::find(std::uint64_t serial) const {
  auto it = windows_.find(serial);
  return it != windows_.end() ? it->second.get() : nullptr;
}

Window* Host::recordOf(GtkWindow* widget) { return widget ? adopt(widget) : nullptr; }

Window* Host::activeWindow() {
  for (Window* window : toplevels()) {
    if (gtk_window_is_active(window->widget)) return window;
  }
  return nullptr;
}

void Host::onDestroy(GtkWidget* widget, gpointer data) {
  auto* host = static_cast<Host*>(data);
  auto* window = static_cast<Window*>(g_object_get_data(G_OBJECT(widget), kRecordKey));
  if (window == nullptr) return;
  host->post(app::Notification::WindowWillClose, window);
  if (Window* still = host->find(window->serial)) host->forget(still);
}

void Host::onActiveChanged(GObject*, GParamSpec*, gpointer data) { static_cast<Host*>(data)->scheduleSettle(); }

// A window hidden and shown again in one breath races the window manager, which forgets the
// withdrawn window's state after the new state went out with the map: once mapped, a window whose
// level keeps it above says so again.
gboolean Host::onMapped(GtkWidget* widget, GdkEvent*, gpointer) {
  auto* window = static_cast<Window*>(g_object_get_data(G_OBJECT(widget), kRecordKey));
  if (window != nullptr && window->level >= app::kFloatingLevel) gtk_window_set_keep_above(window->widget, TRUE);
  return FALSE;
}

gboolean Host::onSettle(gpointer data) {
  auto* host = static_cast<Host*>(data);
  host->settleSource_ = 0;
  host->settle();
  return G_SOURCE_REMOVE;
}

// Focus moves between two of the host's windows as a focus-out and a focus-in; settling after GTK
// has handled both keeps the host from reading as inactive in between.
void Host::scheduleSettle() {
  if (settleSource_ != 0) return;
  settleSource_ = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, &Host::onSettle, this, nullptr);
}

void Host::settle() {
  if (settleSource_ != 0) {
    g_source_remove(settleSource_);
    settleSource_ = 0;
  }
  std::vector<std::uint64_t> becameKey;
  bool active = false;
  for (Window* window : toplevels()) {
    const bool now = gtk_window_is_active(window->widget);
    if (now && !window->wasActive) becameKey.push_back(window->serial);
    window->wasActive = now;
    active = active || now;
  }
  if (active != active_) {
    active_ = active;
    applyDeactivation(active);
    post(active ? app::Notification::ApplicationDidBecomeActive : app::Notification::ApplicationDidResignActive,
         nullptr);
  }
  for (std::uint64_t serial : becameKey) {
    if (Window* window = find(serial)) post(app::Notification::WindowDidBecomeKey, window);
  }
  if (activationPending_) {
    activationPending_ = false;
    const pid_t pid = desktop_.frontmostPid();
    std::vector<app::ObserverToken> tokens;
    for (const auto& [token, callback] : workspaceObservers_) tokens.push_back(token);
    for (app::ObserverToken token : tokens) {
      // An observer may remove another one while it runs.
      auto it = workspaceObservers_.find(token);
      if (it == workspaceObservers_.end()) continue;
      auto callback = it->second;
      callback(pid);
    }
  }
}

// The desktop has no windows that hide with their application: the host's flagged windows are
// hidden when it resigns active and shown again, without taking the focus, when it comes back.
void Host::applyDeactivation(bool active) {
  for (Window* window : toplevels()) {
    GtkWidget* widget = GTK_WIDGET(window->widget);
    if (!active && window->hidesOnDeactivate && gtk_widget_get_visible(widget)) {
      window->hiddenByDeactivation = true;
      gtk_widget_hide(widget);
    } else if (active && window->hiddenByDeactivation) {
      showQuietly(window);
    }
  }
}

void Host::post(app::Notification name, Window* window) {
  const std::uint64_t serial = window ? window->serial : 0;
  std::vector<app::ObserverToken> tokens;
  for (const auto& [token, observer] : observers_) {
    if (observer.name == name && (observer.object == 0 || observer.object == serial)) tokens.push_back(token);
  }
  for (app::ObserverToken token : tokens) {
    auto it = observers_.find(token);
    if (it == observers_.end()) continue;
    // The window may have gone while an earlier observer ran.
    Window* subject = serial != 0 ? find(serial) : nullptr;
    if (serial != 0 && subject == nullptr) return;
    auto callback = it->second.callback;
    callback(subject);
  }
}

app::ObserverToken Host::addObserver(app::Notification name, std::uint64_t objectSerial,
                                     std::function<void(Window*)> callback) {
  const app::ObserverToken token = nextToken_++;
  observers_.emplace(token, Observer{name, objectSerial, std::move(callback)});
  return token;
}

void Host::removeObserver(app::ObserverToken token) { observers_.erase(token); }

app::ObserverToken Host::addWorkspaceObserver(std::function<void(pid_t)> callback) {
  const app::ObserverToken token = nextToken_++;
  workspaceObservers_.emplace(token, std::move(callback));
  return token;
}

void Host::removeWorkspaceObserver(app::ObserverToken token) { workspaceObservers_.erase(token); }

}  // namespace platform::gtk
