#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "connection.h"
#include "cursors.h"
#include "displays.h"
#include "event_monitors.h"
#include "main_loop.h"
#include "panels.h"
#include "platform/desktop/desktop.h"
#include "window_list.h"
#include "workspace.h"

namespace platform::x11 {

// The X11 half of the desktop: every service but accessibility and the settings, which come from
// AT-SPI and the desktop's own tools and are handed in when the Desktop is put together.
class X11Backend {
 public:
  // Nothing when the display cannot be opened (no DISPLAY, no server).
  static std::unique_ptr<X11Backend> open(const char* displayName, std::string resourceFolder);

  desktop::Desktop desktop(desktop::Accessibility& accessibility, desktop::SystemSettings& settings);
  // Does now what the first key press and the first overlay would otherwise wait on: reads the
  // main display, every window's record and the frontmost application (events keep them current
  // afterwards), and draws the texts the panels will show at that size.
  void readAhead(const std::vector<std::string_view>& texts, double fontSize);

  Connection& connection() { return *connection_; }
  X11WindowList& windowList() { return windowList_; }
  X11Workspace& workspace() { return workspace_; }
  X11MainLoop& mainLoop() { return mainLoop_; }
  X11EventMonitors& monitors() { return monitors_; }
  X11Cursors& cursors() { return cursors_; }
  X11Panels& panels() { return panels_; }

 private:
  X11Backend(std::unique_ptr<Connection> connection, std::string resourceFolder);

  std::unique_ptr<Connection> connection_;
  X11MainLoop mainLoop_;
  X11WindowList windowList_;
  X11Displays displays_;
  X11Workspace workspace_;
  X11Pointer pointer_;
  X11ProcessTable processes_;
  X11EventMonitors monitors_;
  X11Clock clock_;
  X11Cursors cursors_;
  X11Panels panels_;
};

// For this backend's own test, which runs without a session bus: always trusted, and the focused
// element of a process is its window ("AXWindow") while the X input focus is on one of its
// windows. The program reads accessibility from AT-SPI (see the desktop session).
std::unique_ptr<desktop::Accessibility> makeX11FocusAccessibility(X11Backend& backend);

// For this backend's own test and its benchmark, which open no settings: nothing can be opened.
// The program's settings are the desktop's own (see the desktop session).
std::unique_ptr<desktop::SystemSettings> makeNoSystemSettings();

}  // namespace platform::x11
