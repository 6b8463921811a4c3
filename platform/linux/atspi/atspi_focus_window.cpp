// A small GTK window for the focus test: it holds the keyboard focus in a text entry or in a
// focusable drawing area, and says "ready" on standard output once it is shown.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>

namespace {

gboolean announce(gpointer) {
  std::puts("ready");
  std::fflush(stdout);
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || (std::strcmp(argv[1], "entry") != 0 && std::strcmp(argv[1], "drawing") != 0)) return 2;
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  GtkWidget* focus = nullptr;
  if (std::strcmp(argv[1], "entry") == 0) {
    focus = gtk_entry_new();
  } else {
    focus = gtk_drawing_area_new();
    gtk_widget_set_can_focus(focus, TRUE);
  }
  gtk_container_add(GTK_CONTAINER(window), focus);
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(focus);
  gtk_window_present(GTK_WINDOW(window));
  g_timeout_add(200, announce, nullptr);
  gtk_main();
  return 0;
}
