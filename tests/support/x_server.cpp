#include "support/x_server.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/pipe.h"
#include "base/system_error.h"
#include "support/wait_for.h"
#include "support/x_property.h"

namespace tavisk::testing {

namespace {

// The displays a server may take: from TAVISK_TEST_DISPLAYS ("150-179"), tried in order; without it
// one empty name, and the server picks any free display itself.
std::vector<std::string> testDisplayNames() {
  const char* range = std::getenv("TAVISK_TEST_DISPLAYS");
  int first = 0;
  int last = 0;
  if (!range || std::sscanf(range, "%d-%d", &first, &last) != 2 || first < 0 || last < first) return {""};
  std::vector<std::string> names;
  for (int n = first; n <= last; ++n) names.push_back(":" + std::to_string(n));
  return names;
}

std::vector<Window> clientList(Display* d, Atom property) {
  const std::vector<unsigned long> items = propertyItems(d, DefaultRootWindow(d), property, XA_WINDOW);
  return std::vector<Window>(items.begin(), items.end());
}

}  // namespace

std::string wmName(WindowManager wm) { return wm == WindowManager::Openbox ? "openbox" : "bare"; }

XServer::XServer(WindowManager wm, const std::string& scratch, XInputEvents xinput) : scratch_(scratch) {
  for (const std::string& name : testDisplayNames()) {
    base::Pipe ready;
    try {
      ready = base::openPipe();
    } catch (const base::SystemError&) {
      return;
    }
    Child::Options options;
    options.args = {"Xvfb", "-displayfd", std::to_string(ready.write.get()), "-screen", "0", "1280x800x24", "-nolisten", "tcp"};
    if (!name.empty()) options.args.insert(options.args.begin() + 1, name);
    if (xinput == XInputEvents::Hidden) {
      options.args.push_back("-extension");
      options.args.push_back("Generic Event Extension");
    }
    options.errPath = scratch + "/xvfb.log";
    // Close-on-exec here; the server alone inherits it.
    options.keepFd = ready.write.get();
    xvfb_ = std::make_unique<Child>(options);
    ready.write.reset();
    // The server names its display once it is ready; one already taken ends it at once.
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd fd{ready.read.get(), POLLIN, 0};
      if (::poll(&fd, 1, 200) <= 0) continue;
      char c = 0;
      if (::read(ready.read.get(), &c, 1) != 1) break;
      if (c == '\n') break;
      number.push_back(c);
    }
    ready.read.reset();
    if (!number.empty()) {
      display_ = ":" + number;
      break;
    }
    xvfb_.reset();
  }
  if (display_.empty()) return;
  if (wm == WindowManager::Openbox && !startWindowManager()) return;
  ok_ = true;
}

bool XServer::startWindowManager() {
  Child::Options wmOptions;
  wmOptions.args = {"openbox", "--sm-disable"};
  wmOptions.env = {{"DISPLAY", display_}};
  wmOptions.errPath = scratch_ + "/openbox.log";
  wm_ = std::make_unique<Child>(wmOptions);
  Display* d = XOpenDisplay(display_.c_str());
  if (!d) return false;
  // Asking about the window a dead window manager left named is an error to ignore, not to die of.
  XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
  // The check window names itself: a stale property left by a window manager that died points at
  // a window that no longer exists.
  bool up = waitFor(
      [&] {
        const std::vector<unsigned long> named = propertyItems(d, DefaultRootWindow(d), check, XA_WINDOW);
        if (named.empty() || named.front() == 0) return false;
        XWindowAttributes attributes;
        return XGetWindowAttributes(d, named.front(), &attributes) != 0;
      },
      60);
  XCloseDisplay(d);
  XSetErrorHandler(previous);
  return up;
}

// A window manager names its check window before it has framed the windows already on the screen,
// and a click on a window it has not taken back yet goes unseen: the restart is over once every
// earlier client that still exists is managed again.
bool XServer::restartWindowManager() {
  if (!wm_) return false;
  Display* d = XOpenDisplay(display_.c_str());
  if (!d) return false;
  const Atom clientListAtom = XInternAtom(d, "_NET_CLIENT_LIST", False);
  const std::vector<Window> before = clientList(d, clientListAtom);
  wm_->kill(SIGKILL);
  bool up = wm_->wait(30).has_value();
  // The dead window manager's list stays on the root until the next one writes its own.
  XDeleteProperty(d, DefaultRootWindow(d), clientListAtom);
  XSync(d, False);
  up = up && startWindowManager();
  XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  up = up && waitFor(
                 [&] {
                   const std::vector<Window> now = clientList(d, clientListAtom);
                   return std::all_of(before.begin(), before.end(), [&](Window window) {
                     XWindowAttributes attributes;
                     return std::find(now.begin(), now.end(), window) != now.end() ||
                            !XGetWindowAttributes(d, window, &attributes);
                   });
                 },
                 30);
  XSetErrorHandler(previous);
  XCloseDisplay(d);
  return up;
}

XServer::~XServer() { stop(); }

void XServer::stop() {
  wm_.reset();
  if (xvfb_) {
    xvfb_->kill(SIGTERM);
    xvfb_->wait(30);
  }
  xvfb_.reset();
}

}  // namespace tavisk::testing
