// renderer-sim: stands in for the renderer's window on an X server. One large render window (its
// executable path is what the picker's configuration names as `ownerPath`), and on demand a second
// large window, a covering window and a text field that holds the focus. Commands arrive one per
// line on standard input; each is acknowledged with one line on standard output.
//
//   renderer-sim [--at X,Y] [--size WxH] [--title TEXT]
//   commands: cover X Y W H | uncover | second | unsecond | text | view | close | quit
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

namespace {

// A focus request that meets a window in the middle of being reparented fails harmlessly.
int ignoreError(Display*, XErrorEvent*) { return 0; }

struct Options {
  int x = 100;
  int y = 100;
  int width = 960;
  int height = 640;
  std::string title = "D5 Render";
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
    } else {
      return false;
    }
  }
  return true;
}

class Renderer {
 public:
  Renderer(Display* display, const Options& options) : display_(display), options_(options) {}

  Window make(int x, int y, int width, int height, const std::string& title, unsigned long colour, bool overrideRedirect) {
    XSetWindowAttributes attributes{};
    attributes.background_pixel = colour;
    attributes.override_redirect = overrideRedirect ? True : False;
    attributes.event_mask = KeyPressMask | ButtonPressMask | StructureNotifyMask | ExposureMask;
    Window root = DefaultRootWindow(display_);
    Window window = XCreateWindow(display_, root, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                                  CopyFromParent, InputOutput, CopyFromParent,
                                  CWBackPixel | CWOverrideRedirect | CWEventMask, &attributes);
    // Where we asked to be, also under a window manager.
    XSizeHints hints{};
    hints.flags = USPosition | USSize;
    hints.x = x;
    hints.y = y;
    hints.width = width;
    hints.height = height;
    XSetWMNormalHints(display_, window, &hints);
    XStoreName(display_, window, title.c_str());
    XChangeProperty(display_, window, XInternAtom(display_, "_NET_WM_NAME", False), XInternAtom(display_, "UTF8_STRING", False),
                    8, PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
    long pid = ::getpid();
    XChangeProperty(display_, window, XInternAtom(display_, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    XClassHint classHint{const_cast<char*>("renderer-sim"), const_cast<char*>("RendererSim")};
    XSetClassHint(display_, window, &classHint);
    XMapRaised(display_, window);
    return window;
  }

  // The keyboard focus goes to the window once it is viewable (without a window manager nobody
  // else gives it).
  // With a window manager the activation goes through it, as an application's own request.
  void askWindowManager(Window window) {
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = window;
    message.xclient.message_type = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
    message.xclient.format = 32;
    message.xclient.data.l[0] = 1;
    message.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, DefaultRootWindow(display_), False, SubstructureRedirectMask | SubstructureNotifyMask, &message);
  }

  // A window manager may unmap and remap it while it reparents: try until the focus holds.
  void focus(Window window) {
    for (int i = 0; i < 500; ++i) {
      XWindowAttributes attributes;
      if (XGetWindowAttributes(display_, window, &attributes) && attributes.map_state == IsViewable) {
        askWindowManager(window);
        XSetInputFocus(display_, window, RevertToParent, CurrentTime);
        XSync(display_, False);
        Window focused = 0;
        int revert = 0;
        XGetInputFocus(display_, &focused, &revert);
        if (focused == window) return;
      }
      usleep(10000);
    }
  }

  void start() {
    render_ = make(options_.x, options_.y, options_.width, options_.height, options_.title, 0x404850, false);
    focus(render_);
    reply("render", render_);
  }

  void reply(const char* what, Window window) {
    std::printf("%s %lu\n", what, window);
    std::fflush(stdout);
  }

  void command(const std::string& line) {
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    if (verb == "cover") {
      int x = 0, y = 0, w = 0, h = 0;
      in >> x >> y >> w >> h;
      if (cover_) XDestroyWindow(display_, cover_);
      // Override-redirect, so that a window manager neither moves it nor takes the focus to it.
      cover_ = make(x, y, w, h, "Cover", 0xc08030, true);
      XSync(display_, False);
      reply("cover", cover_);
    } else if (verb == "uncover") {
      if (cover_) XDestroyWindow(display_, cover_);
      cover_ = 0;
      reply("uncover", 0);
    } else if (verb == "second") {
      if (!second_) second_ = make(options_.x + 40, options_.y + 40, options_.width, options_.height, "D5 Second", 0x305030, false);
      reply("second", second_);
    } else if (verb == "unsecond") {
      if (second_) XDestroyWindow(display_, second_);
      second_ = 0;
      reply("unsecond", 0);
    } else if (verb == "text") {
      // A text field inside the render window that holds the focus.
      if (!text_) {
        XSetWindowAttributes attributes{};
        attributes.background_pixel = 0xffffff;
        attributes.event_mask = KeyPressMask;
        text_ = XCreateWindow(display_, render_, 10, 10, 200, 24, 1, CopyFromParent, InputOutput, CopyFromParent,
                              CWBackPixel | CWEventMask, &attributes);
        XMapWindow(display_, text_);
      }
      focus(text_);
      reply("text", text_);
    } else if (verb == "view") {
      focus(render_);
      reply("view", render_);
    } else if (verb == "close") {
      if (render_) XDestroyWindow(display_, render_);
      render_ = 0;
      text_ = 0;
      XSync(display_, False);
      reply("closed", 0);
    } else if (verb == "quit") {
      quit_ = true;
    }
    XFlush(display_);
  }

  bool quit() const { return quit_; }

 private:
  Display* display_;
  Options options_;
  Window render_ = 0;
  Window second_ = 0;
  Window cover_ = 0;
  Window text_ = 0;
  bool quit_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse(argc, argv, options)) {
    std::fputs("usage: renderer-sim [--at X,Y] [--size WxH] [--title TEXT]\n", stderr);
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fputs("renderer-sim: cannot open the X11 display\n", stderr);
    return 1;
  }
  ::fcntl(ConnectionNumber(display), F_SETFD, FD_CLOEXEC);
  XSetErrorHandler(ignoreError);
  Renderer renderer(display, options);
  renderer.start();
  std::string pending;
  while (!renderer.quit()) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
    }
    pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    if (::poll(fds, 2, 1000) < 0) continue;
    if (fds[1].revents & (POLLIN | POLLHUP)) {
      char buffer[512];
      ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
      if (n <= 0) break;  // the test that drives us is gone
      pending.append(buffer, static_cast<std::size_t>(n));
      std::size_t end = 0;
      while ((end = pending.find('\n')) != std::string::npos) {
        renderer.command(pending.substr(0, end));
        pending.erase(0, end + 1);
      }
    }
  }
  XCloseDisplay(display);
  return 0;
}
