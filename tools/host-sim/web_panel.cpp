/*
 * Fills the panel window with a colour input and reports its value and its rectangle on the
 * screen. With HOST_SIM_WEBKIT the input is part of a small HTML page in a web view; otherwise it
 * is a GTK colour button put at the same offset and size. A separate query goes through the
 * program's toplevel windows for colour chooser dialogs and gives the points to click in them.
 * Screen positions come from one helper, which gives none while the widget is unmapped.
 */
#include "web_panel.h"

#include <gdk/gdkx.h>

#ifdef HOST_SIM_WEBKIT
#include <webkit2/webkit2.h>
#endif

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

namespace host_sim {
namespace {

// Where the colour input stands in the page, in the view's pixels.
constexpr int kInputLeft = 20;
// The four numbers repeat the #colour rule in kPage, which also sets margin, padding and border to
// 0. They must change together, or report gives a rectangle that is not the input's.
constexpr int kInputTop = 60;
constexpr int kInputWidth = 120;
constexpr int kInputHeight = 60;

#ifdef HOST_SIM_WEBKIT
// The page keeps the input's value in its title, which the host can read without a script call.
constexpr const char* kPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><style>
html, body { margin: 0; height: 100%; background: #e8833a; color: #fff; font: 20px sans-serif; }
h1 { position: absolute; left: 20px; top: 12px; margin: 0; font-size: 24px; }
#colour { position: absolute; left: 20px; top: 60px; width: 120px; height: 60px; margin: 0; padding: 0; border: 0; }
</style></head><body><h1>Tavisk</h1><input id="colour" type="color" value="#3a7be8">
<script>
const colour = document.getElementById('colour');
const keep = () => { document.title = colour.value; };
keep();
colour.addEventListener('input', keep);
colour.addEventListener('change', keep);
</script></body></html>)";

// The last argument is the address of the panel's loaded_, so the WebPanel must outlive the view's
// signals.
void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer loaded) {
  if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(loaded) = true;
}
#endif

struct Point {
  int x = 0;
  int y = 0;
};

// The widget's point on the screen, from its toplevel's origin.
bool screenPoint(GtkWidget* widget, int x, int y, Point& point) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
  GdkWindow* window = gtk_widget_get_window(toplevel);
  if (window == nullptr || !gtk_widget_get_mapped(widget)) return false;
  // inTop takes the x and inTopY the y of the point within the toplevel. With the toplevel's
  // origin at (100, 50), a point at (20, 60) in it becomes (120, 110) on the screen.
  int inTop = 0;
  int inTopY = 0;
  if (!gtk_widget_translate_coordinates(widget, toplevel, x, y, &inTop, &inTopY)) return false;
  int originX = 0;
  int originY = 0;
  gdk_window_get_origin(window, &originX, &originY);
  point = {originX + inTop, originY + inTopY};
  return true;
}

// A missing or unmapped widget gives JSON null, so the key stays in the answer without a point.
nlohmann::json centreOf(GtkWidget* widget) {
  if (widget == nullptr) return nullptr;
  Point point;
  if (!screenPoint(widget, gtk_widget_get_allocated_width(widget) / 2, gtk_widget_get_allocated_height(widget) / 2, point)) {
    return nullptr;
  }
  return {{"x", point.x}, {"y", point.y}};
}

// Searches depth first, testing a widget before its children, and stops at the first match.
GtkWidget* findWidget(GtkWidget* widget, const std::function<bool(GtkWidget*)>& match) {
  if (match(widget)) return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  GtkWidget* found = nullptr;
  for (GList* child = children; child != nullptr && found == nullptr; child = child->next) {
    found = findWidget(GTK_WIDGET(child->data), match);
  }
  // Only the list belongs to the caller; the widgets in it still belong to the container.
  g_list_free(children);
  return found;
}

std::string hex(const GdkRGBA& colour) {
  // Room for "#", six digits and the terminating null, which holds as long as each channel is
  // between 0 and 1. Rounding brings 58 / 255.0 back to 58, where cutting off could give 57.
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", static_cast<int>(std::lround(colour.red * 255)),
                static_cast<int>(std::lround(colour.green * 255)), static_cast<int>(std::lround(colour.blue * 255)));
  return text;
}

}  // namespace

WebPanel::WebPanel(GtkWidget* panel) : panel_(panel) {
  // A GtkBin holds one child, so the label that HostWindows put there has to go before the new
  // content is added.
  if (GtkWidget* old = gtk_bin_get_child(GTK_BIN(panel_))) gtk_widget_destroy(old);
#ifdef HOST_SIM_WEBKIT
  content_ = webkit_web_view_new();
  // Connected before the load starts, so that its end cannot be missed.
  g_signal_connect(content_, "load-changed", G_CALLBACK(onLoadChanged), &loaded_);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(content_), kPage, "file:///");
  gtk_container_add(GTK_CONTAINER(panel_), content_);
#else
  GtkWidget* layout = gtk_fixed_new();
  // The same colour as the page's #3a7be8, so report starts from the same value in both builds.
  GdkRGBA initial{0x3a / 255.0, 0x7b / 255.0, 0xe8 / 255.0, 1};
  content_ = gtk_color_button_new_with_rgba(&initial);
  gtk_widget_set_size_request(content_, kInputWidth, kInputHeight);
  gtk_fixed_put(GTK_FIXED(layout), content_, kInputLeft, kInputTop);
  gtk_container_add(GTK_CONTAINER(panel_), layout);
  loaded_ = true;
#endif
  // The panel itself is already shown, but new GTK 3 widgets start hidden.
  gtk_widget_show_all(panel_);
}

nlohmann::json WebPanel::report() const {
  nlohmann::json answer = {{"ok", true}, {"loaded", loaded_}};
#ifdef HOST_SIM_WEBKIT
  answer["view"] = "webkit";
  const char* title = webkit_web_view_get_title(WEBKIT_WEB_VIEW(content_));
  answer["value"] = title != nullptr ? title : "";
  Point corner;
  // The input is no widget of its own here, so its corner is an offset within the view; the colour
  // button below is one, and its corner is (0, 0).
  const bool placed = screenPoint(content_, kInputLeft, kInputTop, corner);
#else
  answer["view"] = "colour_button";
  GdkRGBA colour;
  gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(content_), &colour);
  answer["value"] = hex(colour);
  Point corner;
  const bool placed = screenPoint(content_, 0, 0, corner);
#endif
  if (placed) {
    answer["input"] = {{"x", corner.x}, {"y", corner.y}, {"width", kInputWidth}, {"height", kInputHeight}};
  }
  return answer;
}

nlohmann::json WebPanel::colourDialogs() {
  nlohmann::json list = nlohmann::json::array();
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item != nullptr; item = item->next) {
    if (!GTK_IS_COLOR_CHOOSER_DIALOG(item->data)) continue;
    GtkWidget* dialog = GTK_WIDGET(item->data);
    GdkWindow* window = gtk_widget_get_window(dialog);
    // GtkColorSwatch is private to GTK and has no public type macro, so it is recognised by its
    // type name. The mapped test passes over swatches that are not on show.
    GtkWidget* swatch = findWidget(dialog, [](GtkWidget* w) {
      return g_strcmp0(G_OBJECT_TYPE_NAME(w), "GtkColorSwatch") == 0 && gtk_widget_get_mapped(w);
    });
    GdkRGBA colour;
    gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(dialog), &colour);
    list.push_back({{"xid", window != nullptr ? GDK_WINDOW_XID(window) : 0},
                    {"title", gtk_window_get_title(GTK_WINDOW(dialog)) ? gtk_window_get_title(GTK_WINDOW(dialog)) : ""},
                    {"visible", static_cast<bool>(gtk_widget_get_visible(dialog))},
                    {"colour", hex(colour)},
                    {"swatch", centreOf(swatch)},
                    {"select", centreOf(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK))}});
  }
  g_list_free(toplevels);
  return {{"ok", true}, {"dialogs", list}};
}

}  // namespace host_sim
