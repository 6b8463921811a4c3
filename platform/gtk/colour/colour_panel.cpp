// The colour panel of a GTK host: its colour chooser dialogs. GTK has no shared colour panel; each
// caller (WebKitGTK's colour input, a colour button, the application itself) makes its own
// GtkColorChooserDialog, so every live one of this process stands for the shared panel.
#include "platform/app/colour_panel.h"

#include <gtk/gtk.h>

#include <vector>

#include "platform/app/application.h"

namespace platform::app {
namespace {

using ShowFunction = void (*)(GtkWidget*);

ShowFunction originalShow = nullptr;
ColourOrderingHook orderingHook = nullptr;

ColourPanel* asPanel(GtkWidget* widget) { return reinterpret_cast<ColourPanel*>(widget); }

// Tells the dialog's owner that it was closed without a choice, as the window's close button does.
// A GTK colour dialog is not shared: its owner waits for an answer (WebKitGTK keeps the colour
// input's request open and takes the next click on the input to end it; gtk_dialog_run turns its
// nested loop), so a dialog that stays off screen must also be answered.
void dismiss(GtkWidget* dialog) {
  g_object_ref(dialog);
  if (gtk_widget_get_visible(dialog)) gtk_widget_hide(dialog);
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_DELETE_EVENT);
  g_object_unref(dialog);
}

// After the held-back call has returned, and the caller has set up what waits for the answer.
gboolean dismissHeldBack(gpointer data) {
  auto* reference = static_cast<GWeakRef*>(data);
  if (auto* dialog = static_cast<GtkWidget*>(g_weak_ref_get(reference))) {
    // Shown meanwhile, after the guard: the owner has its dialog.
    if (!gtk_widget_get_visible(dialog)) dismiss(dialog);
    g_object_unref(dialog);
  }
  g_weak_ref_clear(reference);
  delete reference;
  return G_SOURCE_REMOVE;
}

// A toplevel comes on screen only through its class's show: gtk_widget_show, show_all and
// set_visible emit "show", and gtk_window_present shows a hidden window the same way (a visible one
// it only raises). Mapping needs the visible flag that show sets, so a held-back show keeps the
// dialog unmapped as well; holding back map instead would leave a dialog that believes itself
// shown and never maps again.
void guardedShow(GtkWidget* widget) {
  if (orderingHook(asPanel(widget)) == Ordering::HoldBack) {
    // gtk_window_present goes on, after showing, to the window's startup notification, which needs
    // its GDK window: realising creates it, unmapped, so that a held-back present cannot crash.
    gtk_widget_realize(widget);
    auto* reference = new GWeakRef;
    g_weak_ref_init(reference, widget);
    g_idle_add(&dismissHeldBack, reference);
    return;
  }
  originalShow(widget);
}

std::vector<GtkWidget*> colourDialogs() {
  std::vector<GtkWidget*> dialogs;
  // GTK belongs to the main thread; elsewhere its window list cannot be read safely.
  if (!isMainThread()) return dialogs;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item != nullptr; item = item->next) {
    if (GTK_IS_COLOR_CHOOSER_DIALOG(item->data)) dialogs.push_back(GTK_WIDGET(item->data));
  }
  g_list_free(toplevels);
  return dialogs;
}

bool onScreen(GtkWidget* dialog) {
  if (!gtk_widget_get_mapped(dialog)) return false;
  GdkWindow* window = gtk_widget_get_window(dialog);
  return window != nullptr && (gdk_window_get_state(window) & GDK_WINDOW_STATE_ICONIFIED) == 0;
}

}  // namespace

bool installColourOrderingHook(ColourOrderingHook hook) {
  if (hook == nullptr || !isMainThread() || gdk_display_get_default() == nullptr) return false;
  // The class stays referenced for the life of the process: the hook is never taken out.
  auto* cls = static_cast<GtkWidgetClass*>(g_type_class_ref(GTK_TYPE_COLOR_CHOOSER_DIALOG));
  orderingHook = hook;
  originalShow = cls->show;
  cls->show = &guardedShow;
  return true;
}

bool colourPanelExists() { return !colourDialogs().empty(); }

bool isSharedColourPanel(const ColourPanel* panel) {
  return panel != nullptr && GTK_IS_COLOR_CHOOSER_DIALOG(reinterpret_cast<const GtkWidget*>(panel));
}

bool colourPanelVisible() {
  for (GtkWidget* dialog : colourDialogs()) {
    if (onScreen(dialog)) return true;
  }
  return false;
}

void orderOutColourPanel() {
  for (GtkWidget* dialog : colourDialogs()) {
    if (gtk_widget_get_visible(dialog)) dismiss(dialog);
  }
}

}  // namespace platform::app
