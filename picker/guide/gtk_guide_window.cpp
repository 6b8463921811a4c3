#include "gtk_guide_window.h"

#include <string>

namespace picker::guide {

namespace {

constexpr const char* kSecondaryStyle = "dim-label";
constexpr const char* kActionKey = "tavisk-guide-action";

// Labels keep their pixel size whatever the screen's resolution, as the layout is in pixels.
PangoAttrList* sizedAttributes(double pixelSize) {
  PangoAttrList* attributes = pango_attr_list_new();
  pango_attr_list_insert(attributes, pango_attr_size_new_absolute(static_cast<int>(pixelSize * PANGO_SCALE)));
  return attributes;
}

guint16 channel(double value) { return static_cast<guint16>(value * 65535.0 + 0.5); }

}  // namespace

GtkGuideWindow::~GtkGuideWindow() {
  if (window_) gtk_widget_destroy(window_);
}

void GtkGuideWindow::build(const std::string& applicationPath) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), kWindowTitle);
  gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
  g_signal_connect(window_, "delete-event", G_CALLBACK(deleteEvent), this);
  g_signal_connect(window_, "realize", G_CALLBACK(realized), nullptr);

  // A layout, not a fixed container: its size is its own, so a wrapping label's height for a
  // narrow width never stretches the window.
  content_ = gtk_layout_new(nullptr, nullptr);
  gtk_layout_set_size(GTK_LAYOUT(content_), static_cast<guint>(kContentWidth), static_cast<guint>(kContentHeight));
  gtk_widget_set_size_request(content_, static_cast<int>(kContentWidth), static_cast<int>(kContentHeight));
  gtk_container_add(GTK_CONTAINER(window_), content_);

  for (std::size_t i = 0; i < kGuideLayout.size(); ++i) {
    const GuideElement& e = kGuideLayout[i];
    GtkWidget* widget = nullptr;
    if (e.kind == ElementKind::Button) {
      widget = gtk_button_new_with_label(e.text);
      g_object_set_data(G_OBJECT(widget), kActionKey, GINT_TO_POINTER(static_cast<int>(e.action)));
      g_signal_connect(widget, "clicked", G_CALLBACK(clicked), this);
    } else {
      const char* text = e.role == ElementRole::ApplicationPath ? applicationPath.c_str() : e.text;
      widget = gtk_label_new(text);
      GtkLabel* label = GTK_LABEL(widget);
      gtk_label_set_line_wrap(label, TRUE);
      // Chinese text and paths have no spaces to break at.
      gtk_label_set_line_wrap_mode(label, PANGO_WRAP_WORD_CHAR);
      gtk_label_set_xalign(label, 0);
      gtk_label_set_yalign(label, 0);
      // A wrapping label asks for its frame's width, not for one long line.
      gtk_label_set_max_width_chars(label, 1);
      PangoAttrList* attributes = sizedAttributes(e.fontSize);
      gtk_label_set_attributes(label, attributes);
      pango_attr_list_unref(attributes);
      if (e.kind == ElementKind::SelectableLabel) gtk_label_set_selectable(label, TRUE);
    }
    gtk_widget_set_size_request(widget, static_cast<int>(e.width), static_cast<int>(e.height));
    // The layout's origin is the bottom left; GTK's is the top left.
    int top = static_cast<int>(kContentHeight - e.y - e.height);
    gtk_layout_put(GTK_LAYOUT(content_), widget, static_cast<int>(e.x), top);
    elements_[i] = widget;
  }
}

GtkWidget* GtkGuideWindow::elementWithRole(ElementRole role) const {
  for (std::size_t i = 0; i < kGuideLayout.size(); ++i) {
    if (kGuideLayout[i].role == role) return elements_[i];
  }
  return nullptr;
}

void GtkGuideWindow::setStatus(std::string_view text, StatusColour colour) {
  GtkWidget* widget = elementWithRole(ElementRole::Status);
  if (!widget) return;
  GtkLabel* label = GTK_LABEL(widget);
  gtk_label_set_text(label, std::string(text).c_str());
  double size = 0;
  for (const GuideElement& e : kGuideLayout) {
    if (e.role == ElementRole::Status) size = e.fontSize;
  }
  PangoAttrList* attributes = sizedAttributes(size);
  GtkStyleContext* style = gtk_widget_get_style_context(widget);
  if (colour.kind == StatusColour::Kind::Custom) {
    gtk_style_context_remove_class(style, kSecondaryStyle);
    pango_attr_list_insert(attributes, pango_attr_foreground_new(channel(colour.colour.red), channel(colour.colour.green),
                                                                 channel(colour.colour.blue)));
    pango_attr_list_insert(attributes, pango_attr_foreground_alpha_new(channel(colour.colour.alpha)));
  } else {
    // GTK's counterpart of the secondary label colour.
    gtk_style_context_add_class(style, kSecondaryStyle);
  }
  gtk_label_set_attributes(label, attributes);
  pango_attr_list_unref(attributes);
}

void GtkGuideWindow::setHint(std::string_view text) {
  GtkWidget* widget = elementWithRole(ElementRole::Hint);
  if (widget) gtk_label_set_text(GTK_LABEL(widget), std::string(text).c_str());
}

void GtkGuideWindow::present() {
  gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
  gtk_widget_show_all(window_);
  gtk_window_present(GTK_WINDOW(window_));
}

void GtkGuideWindow::clicked(GtkButton* button, gpointer self) {
  auto* guideWindow = static_cast<GtkGuideWindow*>(self);
  auto action = static_cast<GuideAction>(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(button), kActionKey)));
  if (guideWindow->onAction_) guideWindow->onAction_(action);
}

gboolean GtkGuideWindow::deleteEvent(GtkWidget*, GdkEvent*, gpointer self) {
  auto* guideWindow = static_cast<GtkGuideWindow*>(self);
  if (guideWindow->onClose_) guideWindow->onClose_();
  // The window stays; the guide ends the program instead.
  return TRUE;
}

void GtkGuideWindow::realized(GtkWidget* widget, gpointer) {
  // Title bar and close button only: window managers that honour the hint offer no minimising.
  gdk_window_set_functions(gtk_widget_get_window(widget),
                           static_cast<GdkWMFunction>(GDK_FUNC_MOVE | GDK_FUNC_CLOSE));
}

}  // namespace picker::guide
