/*
 * Creates the host's GTK windows under short names, and lets text commands show, hide, present,
 * iconify or destroy them, with answers in JSON. Each window comes from make, which enters it in
 * windows_ and connects onDestroy, so a destroyed window leaves the map and its name can be used
 * again. Commands, the report and the check for being on the screen all work from that map. Window
 * ids and map states are read through Xlib, so GDK must be running on its X11 backend.
 */
#include "host_windows.h"

#include <gdk/gdkx.h>

#include <X11/Xlib.h>

#include <sstream>

namespace host_sim {

namespace {

// The panel is painted in the plug-in's colour, so that a screenshot shows at a glance where it is.
constexpr const char* kPanelStyle = "window.tavisk-panel { background-color: #e8833a; }"
                                    "window.tavisk-panel label { color: #ffffff; font-size: 20px; }";

// Asks the X server, because GTK's visible flag says only that the widget was told to show.
// IsViewable means that the window and all its ancestors are mapped. A widget that is not realized
// has no GdkWindow and counts as not viewable.
bool viewable(GtkWidget* widget) {
  GdkWindow* window = gtk_widget_get_window(widget);
  if (window == nullptr) return false;
  XWindowAttributes attributes;
  return XGetWindowAttributes(GDK_WINDOW_XDISPLAY(window), GDK_WINDOW_XID(window), &attributes) &&
         attributes.map_state == IsViewable;
}

unsigned long xid(GtkWidget* widget) {
  GdkWindow* window = gtk_widget_get_window(widget);
  return window ? GDK_WINDOW_XID(window) : 0;
}

}  // namespace

HostWindows::HostWindows(const WindowOptions& options) : options_(options) {
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, kPanelStyle, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // The screen holds its own reference to the provider, so the style stays in force after this one
  // is dropped.
  g_object_unref(css);

  GtkWidget* main = make("main", options_.mainTitle, options_.main);
  gtk_container_add(GTK_CONTAINER(main), gtk_label_new("host-sim: the modelling host"));
  // Closing the main window quits the host, as closing the modelling application's last window does.
  g_signal_connect(main, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
                     gtk_main_quit();
                     // TRUE stops GTK's default handling, which would destroy the window; it stays
                     // in place while the main loop ends.
                     return TRUE;
                   }),
                   nullptr);

  // A utility window that stands on the main window, as the plug-in's dialog does.
  GtkWidget* panel = make("panel", options_.panelTitle, options_.panel);
  // The hint and the parent are set before the window is shown, so that a window manager finds
  // them when it first maps the window.
  gtk_window_set_type_hint(GTK_WINDOW(panel), GDK_WINDOW_TYPE_HINT_UTILITY);
  gtk_window_set_transient_for(GTK_WINDOW(panel), GTK_WINDOW(main));
  gtk_style_context_add_class(gtk_widget_get_style_context(panel), "tavisk-panel");
  gtk_container_add(GTK_CONTAINER(panel), gtk_label_new("Tavisk"));

  gtk_widget_show_all(main);
  gtk_widget_show_all(panel);
}

// Returns the window still hidden, so that the caller can add content, hints and a parent before
// showing it. The name must not be in use, since the map entry is overwritten.
GtkWidget* HostWindows::make(const std::string& name, const std::string& title, const Placement& placement) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), placement.width, placement.height);
  gtk_window_move(GTK_WINDOW(window), placement.x, placement.y);
  // Where we asked to be, also under a window manager.
  GdkGeometry geometry{};
  // Neither flag reads a field of geometry, which is why it stays zeroed; they mark position and
  // size as the user's choice, which window managers tend to respect over their own placement.
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &geometry,
                                static_cast<GdkWindowHints>(GDK_HINT_USER_POS | GDK_HINT_USER_SIZE));
  // The window owns this copy of the name and frees it at its end. onDestroy needs it to find the
  // map entry, since the signal brings only the widget.
  g_object_set_data_full(G_OBJECT(window), "host-sim-name", g_strdup(name.c_str()), g_free);
  g_signal_connect(window, "destroy", G_CALLBACK(&HostWindows::onDestroy), this);
  // The map holds a plain pointer without a reference of its own; it stays valid because onDestroy
  // removes it when the window goes.
  windows_[name] = window;
  return window;
}

GtkWidget* HostWindows::dialog(const std::string& name, const std::string& title, GtkWidget* parent) {
  // A dialog that still exists is returned as it is, neither shown again nor raised, and the title
  // and parent of the new request are ignored.
  if (auto it = windows_.find(name); it != windows_.end()) return it->second;
  GtkWidget* window = make(name, title, Placement{120, 120, 240, 120});
  gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(parent));
  gtk_window_set_modal(GTK_WINDOW(window), TRUE);
  gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_DIALOG);
  gtk_container_add(GTK_CONTAINER(window), gtk_label_new(title.c_str()));
  gtk_widget_show_all(window);
  return window;
}

void HostWindows::onDestroy(GtkWidget* widget, gpointer self) {
  auto* host = static_cast<HostWindows*>(self);
  const char* name = static_cast<const char*>(g_object_get_data(G_OBJECT(widget), "host-sim-name"));
  if (name != nullptr) host->windows_.erase(name);
}

bool HostWindows::shown() const {
  for (const char* name : {"main", "panel"}) {
    auto it = windows_.find(name);
    if (it == windows_.end() || !viewable(it->second)) return false;
  }
  return true;
}

GtkWidget* HostWindows::window(const std::string& name) const {
  auto it = windows_.find(name);
  return it != windows_.end() ? it->second : nullptr;
}

nlohmann::json HostWindows::command(const std::string& verb, const std::string& rest) {
  std::istringstream in(rest);
  if (verb == "window") {
    std::string name, action;
    in >> name >> action;
    return act(name, action);
  }
  if (verb == "modal" || verb == "sheet") {
    auto parent = windows_.find(verb == "modal" ? "main" : "panel");
    if (parent == windows_.end()) return {{"ok", false}, {"error", "no window to stand on"}};
    dialog(verb, verb == "modal" ? "Modal" : "Sheet", parent->second);
    return {{"ok", true}};
  }
  if (verb == "extra") {
    std::string name, title;
    in >> name;
    // std::ws skips the spaces before the title, and the rest of the line keeps its inner ones: "a
    // Two words" gives the name "a" and the title "Two words".
    std::getline(in >> std::ws, title);
    if (name.empty() || title.empty()) return {{"ok", false}, {"error", "extra takes a name and a title"}};
    // A second window under this name would take over the map entry and leave the first out of
    // reach of the commands.
    if (windows_.count(name)) return {{"ok", false}, {"error", "a window is named \"" + name + "\" already"}};
    GtkWidget* window = make(name, title, Placement{200, 200, 300, 200});
    gtk_widget_show_all(window);
    return {{"ok", true}};
  }
  return {{"ok", false}, {"error", "unknown command \"" + verb + "\""}};
}

nlohmann::json HostWindows::act(const std::string& name, const std::string& action) {
  auto it = windows_.find(name);
  if (it == windows_.end()) return {{"ok", false}, {"error", "no window named \"" + name + "\""}};
  GtkWidget* widget = it->second;
  GtkWindow* window = GTK_WINDOW(widget);
  if (action == "show") {
    gtk_widget_show(widget);
  } else if (action == "hide") {
    gtk_widget_hide(widget);
  } else if (action == "present") {
    // Window managers may refuse to give focus to a request with a missing or old timestamp, so
    // the time of the last user interaction known to GDK is passed along.
    gtk_window_present_with_time(window, gdk_x11_display_get_user_time(gtk_widget_get_display(widget)));
  } else if (action == "iconify") {
    gtk_window_iconify(window);
  } else if (action == "deiconify") {
    gtk_window_deiconify(window);
  } else if (action == "destroy") {
    // This runs onDestroy, which erases the map entry, so neither the iterator nor the widget may
    // be used after it.
    gtk_widget_destroy(widget);
  } else {
    return {{"ok", false}, {"error", "unknown window action \"" + action + "\""}};
  }
  // For iconify, deiconify and present this says only that the request was made; a window manager
  // carries it out later, and report shows the outcome.
  return {{"ok", true}};
}

nlohmann::json HostWindows::report() {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& [name, widget] : windows_) {
    GdkWindow* gdkWindow = gtk_widget_get_window(widget);
    // A window that is not realized yet is listed with no state flags and an xid of 0.
    const GdkWindowState state = gdkWindow ? gdk_window_get_state(gdkWindow) : GdkWindowState{};
    list.push_back({{"name", name},
                    {"title", gtk_window_get_title(GTK_WINDOW(widget)) ? gtk_window_get_title(GTK_WINDOW(widget)) : ""},
                    {"xid", xid(widget)},
                    {"visible", static_cast<bool>(gtk_widget_get_visible(widget))},
                    {"iconified", (state & GDK_WINDOW_STATE_ICONIFIED) != 0},
                    {"above", (state & GDK_WINDOW_STATE_ABOVE) != 0},
                    {"active", static_cast<bool>(gtk_window_is_active(GTK_WINDOW(widget)))}});
  }
  return list;
}

}  // namespace host_sim
