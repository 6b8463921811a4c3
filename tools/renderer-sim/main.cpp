// renderer-sim: stands in for the renderer's window on an X server. One large render window (its
// executable path is what the picker's configuration names as `ownerPath`), and on demand a second
// large window, a covering window and a text field that holds the focus. The windows are GTK's, so
// that their accessible objects reach the accessibility bus as a real application's do: the render
// view is a focusable drawing area with an accessible role of our choosing, the text field an
// editable entry. Commands arrive one per line on standard input; each is acknowledged with one
// line on standard output.
//
//   renderer-sim [--at X,Y] [--size WxH] [--title TEXT] [--role ROLE]
//   commands: cover X Y W H | uncover | second | unsecond | text | view | role ROLE | close | quit
//   ROLE is an accessible role by its AT-SPI name ("canvas", "drawing area", "push button", ...).
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>

namespace {

constexpr int kFocusAttempts = 500;
constexpr guint kFocusRetryMillis = 10;

struct Options {
  int x = 100;
  int y = 100;
  int width = 960;
  int height = 640;
  std::string title = "D5 Render";
  std::string role;
};

bool parse(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (i + 1 >= argc) return false;
    std::string value = argv[++i];
    if (arg == "--at") {
      if (std::sscanf(value.c_str(), "%d,%d", &options.x, &options.y) != 2) return false;
    } else if (arg == "--size") {
      if (std::sscanf(value.c_str(), "%dx%d", &options.width, &options.height) != 2) return false;
      if (options.width < 1 || options.height < 1) return false;
    } else if (arg == "--title") {
      options.title = value;
    } else if (arg == "--role") {
      if (atk_role_for_name(value.c_str()) == ATK_ROLE_INVALID) return false;
      options.role = value;
    } else {
      return false;
    }
  }
  return true;
}

void reply(const char* what, unsigned long window) {
  std::printf("%s %lu\n", what, window);
  std::fflush(stdout);
}

unsigned long xidOf(GtkWidget* window) { return GDK_WINDOW_XID(gtk_widget_get_window(window)); }

// The X focus may rest on a child window that GTK made for a widget: it is still the window's.
bool focusWithin(Display* display, Window focused, Window top) {
  while (focused != None && focused != PointerRoot) {
    if (focused == top) return true;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, focused, &root, &parent, &children, &count)) return false;
    if (children) XFree(children);
    if (parent == root) return false;
    focused = parent;
  }
  return false;
}

// A focus request that meets a window in the middle of being reparented fails harmlessly.
int ignoreError(Display*, XErrorEvent*) { return 0; }

gboolean paintDark(GtkWidget* widget, cairo_t* cr, gpointer) {
  GtkStyleContext* style = gtk_widget_get_style_context(widget);
  cairo_set_source_rgb(cr, 0x40 / 255.0, 0x48 / 255.0, 0x50 / 255.0);
  cairo_paint(cr);
  if (gtk_widget_has_focus(widget)) {
    gtk_render_focus(style, cr, 0, 0, gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget));
  }
  return TRUE;
}

class Renderer {
 public:
  explicit Renderer(const Options& options) : options_(options) {}

  void start() {
    render_ = makeWindow(GTK_WINDOW_TOPLEVEL, options_.x, options_.y, options_.width, options_.height, options_.title);
    GtkWidget* fixed = gtk_fixed_new();
    view_ = gtk_drawing_area_new();
    gtk_widget_set_size_request(view_, options_.width, options_.height);
    gtk_widget_set_can_focus(view_, TRUE);
    g_signal_connect(view_, "draw", G_CALLBACK(paintDark), nullptr);
    if (!options_.role.empty()) setRole(options_.role);
    gtk_fixed_put(GTK_FIXED(fixed), view_, 0, 0);
    text_ = gtk_entry_new();
    gtk_widget_set_size_request(text_, 200, 24);
    gtk_widget_set_no_show_all(text_, TRUE);
    gtk_fixed_put(GTK_FIXED(fixed), text_, 10, 10);
    gtk_container_add(GTK_CONTAINER(render_), fixed);
    gtk_widget_show_all(render_);
    gtk_widget_grab_focus(view_);
    focusThenReply("render", view_);
  }

  void command(const std::string& line) {
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    if (verb == "cover") {
      int x = 0, y = 0, w = 0, h = 0;
      in >> x >> y >> w >> h;
      if (cover_) gtk_widget_destroy(cover_);
      // Override-redirect, so that a window manager neither moves it nor takes the focus to it.
      cover_ = makeWindow(GTK_WINDOW_POPUP, x, y, std::max(w, 1), std::max(h, 1), "Cover");
      gtk_widget_show_all(cover_);
      mappedThenReply("cover", cover_);
    } else if (verb == "uncover") {
      if (cover_) gtk_widget_destroy(cover_);
      cover_ = nullptr;
      synced("uncover", 0);
    } else if (verb == "second") {
      if (!second_) {
        second_ = makeWindow(GTK_WINDOW_TOPLEVEL, options_.x + 40, options_.y + 40, options_.width, options_.height,
                             "D5 Second");
        gtk_widget_show_all(second_);
      }
      mappedThenReply("second", second_);
    } else if (verb == "unsecond") {
      if (second_) gtk_widget_destroy(second_);
      second_ = nullptr;
      synced("unsecond", 0);
    } else if (verb == "text") {
      if (!render_) return synced("text", 0);
      gtk_widget_show(text_);
      gtk_widget_grab_focus(text_);
      focusThenReply("text", text_);
    } else if (verb == "view") {
      if (!render_) return synced("view", 0);
      gtk_widget_grab_focus(view_);
      focusThenReply("view", view_);
    } else if (verb == "role") {
      std::string name;
      std::getline(in >> std::ws, name);
      bool known = render_ && atk_role_for_name(name.c_str()) != ATK_ROLE_INVALID;
      if (known) setRole(name);
      synced(known ? "role" : "unknown-role", 0);
    } else if (verb == "close") {
      if (render_) gtk_widget_destroy(render_);
      render_ = nullptr;
      view_ = nullptr;
      text_ = nullptr;
      synced("closed", 0);
    } else if (verb == "quit") {
      gtk_main_quit();
    }
  }

 private:
  GtkWidget* makeWindow(GtkWindowType type, int x, int y, int width, int height, const std::string& title) {
    GtkWidget* window = gtk_window_new(type);
    gtk_window_set_title(GTK_WINDOW(window), title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_widget_set_size_request(window, width, height);
    gtk_window_move(GTK_WINDOW(window), x, y);
    // Where we asked to be, also under a window manager.
    GdkGeometry geometry{};
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &geometry,
                                  static_cast<GdkWindowHints>(GDK_HINT_USER_POS | GDK_HINT_USER_SIZE));
    gtk_widget_realize(window);
    return window;
  }

  void setRole(const std::string& name) { atk_object_set_role(gtk_widget_get_accessible(view_), atk_role_for_name(name.c_str())); }

  // The X server has seen everything asked of it before the test reads our answer.
  static void synced(const char* what, unsigned long window) {
    gdk_display_sync(gdk_display_get_default());
    reply(what, window);
  }

  struct Pending {
    Renderer* self;
    GtkWidget* window;
    GtkWidget* widget;
    const char* what;
    int attempts;
  };

  // Replies once the window is viewable (a window manager maps it after reparenting).
  void mappedThenReply(const char* what, GtkWidget* window) {
    auto* pending = new Pending{this, window, nullptr, what, 0};
    g_timeout_add(kFocusRetryMillis, [](gpointer data) -> gboolean {
      auto* p = static_cast<Pending*>(data);
      Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
      XWindowAttributes attributes;
      bool viewable = XGetWindowAttributes(display, xidOf(p->window), &attributes) && attributes.map_state == IsViewable;
      if (!viewable && ++p->attempts < kFocusAttempts) return G_SOURCE_CONTINUE;
      reply(p->what, xidOf(p->window));
      delete p;
      return G_SOURCE_REMOVE;
    }, pending);
  }

  // The keyboard focus goes to the render window once it is viewable: through the window manager
  // as an application's own request when there is one, directly otherwise (nobody else gives it).
  // A window manager may unmap and remap the window while it reparents: try until the focus holds.
  void focusThenReply(const char* what, GtkWidget* widget) {
    auto* pending = new Pending{this, render_, widget, what, 0};
    g_timeout_add(kFocusRetryMillis, [](gpointer data) -> gboolean {
      auto* p = static_cast<Pending*>(data);
      if (p->self->render_ != p->window) {
        reply(p->what, 0);
        delete p;
        return G_SOURCE_REMOVE;
      }
      Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
      Window xid = xidOf(p->window);
      Window focused = 0;
      int revert = 0;
      XGetInputFocus(display, &focused, &revert);
      bool held = focusWithin(display, focused, xid) && gtk_widget_has_focus(p->widget);
      if (!held && ++p->attempts < kFocusAttempts) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, xid, &attributes) && attributes.map_state == IsViewable) {
          gtk_window_present_with_time(GTK_WINDOW(p->window), GDK_CURRENT_TIME);
          XSetInputFocus(display, xid, RevertToParent, CurrentTime);
          XSync(display, False);
        }
        return G_SOURCE_CONTINUE;
      }
      reply(p->what, xid);
      delete p;
      return G_SOURCE_REMOVE;
    }, pending);
  }

  Options options_;
  GtkWidget* render_ = nullptr;
  GtkWidget* view_ = nullptr;
  GtkWidget* text_ = nullptr;
  GtkWidget* second_ = nullptr;
  GtkWidget* cover_ = nullptr;
};

std::string pendingInput;

gboolean readCommands(GIOChannel* channel, GIOCondition, gpointer data) {
  auto* renderer = static_cast<Renderer*>(data);
  char buffer[512];
  ssize_t n = ::read(g_io_channel_unix_get_fd(channel), buffer, sizeof buffer);
  if (n <= 0) {
    gtk_main_quit();  // the test that drives us is gone
    return G_SOURCE_REMOVE;
  }
  pendingInput.append(buffer, static_cast<std::size_t>(n));
  std::size_t end = 0;
  while ((end = pendingInput.find('\n')) != std::string::npos) {
    std::string line = pendingInput.substr(0, end);
    pendingInput.erase(0, end + 1);
    renderer->command(line);
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  // GTK's own options are not ours to take: check ours before GTK reads the command line.
  Options options;
  if (!parse(argc, argv, options)) {
    std::fputs("usage: renderer-sim [--at X,Y] [--size WxH] [--title TEXT] [--role ROLE]\n", stderr);
    return 2;
  }
  // X11 only: the picker finds the render window among the X server's windows.
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fputs("renderer-sim: cannot open the X11 display\n", stderr);
    return 1;
  }
  g_set_prgname("renderer-sim");
  XSetErrorHandler(ignoreError);
  Renderer renderer(options);
  renderer.start();
  GIOChannel* input = g_io_channel_unix_new(STDIN_FILENO);
  g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), readCommands, &renderer);
  g_io_channel_unref(input);
  gtk_main();
  return 0;
}
