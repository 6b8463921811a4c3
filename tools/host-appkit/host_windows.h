#pragma once

#import <AppKit/AppKit.h>

#include <nlohmann/json.hpp>

#include <map>
#include <string>

#include "command_line.h"
#include "x_windows.h"

@class TaviskHostWindowEvents;

// The host's own windows on AppKit: the main window, the plug-in's panel (an NSPanel standing on
// the main window), and on demand a modal window of the host, a sheet of the panel and further
// plain windows. Each has a short name by which the commands address it.
namespace host_appkit {

using host_common::Placement;
using host_common::WindowOptions;

class HostWindows {
 public:
  HostWindows(const WindowOptions& options, XWindows& x);
  ~HostWindows();
  HostWindows(const HostWindows&) = delete;
  HostWindows& operator=(const HostWindows&) = delete;

  // "window NAME ACTION", "modal", "sheet", "extra NAME TITLE"; the JSON line to print.
  nlohmann::json command(const std::string& verb, const std::string& rest);
  nlohmann::json report();
  // Whether the main window and the panel are on the screen, as the X server sees them.
  bool shown();
  // The window of that name, or nil.
  NSWindow* window(const std::string& name) const;
  // The window's X window; 0 before it has one.
  static unsigned long xid(NSWindow* window);

  // A window of ours is closing: it leaves the list (and a modal one ends its session).
  void closing(NSWindow* window);

 private:
  NSWindow* make(const std::string& name, const std::string& title, const Placement& placement, Class kind,
                 NSUInteger style);
  nlohmann::json act(const std::string& name, const std::string& action);

  WindowOptions options_;
  XWindows& x_;
  std::map<std::string, NSWindow*> windows_;  // retained
  TaviskHostWindowEvents* events_ = nil;
  NSModalSession modalSession_ = nullptr;
};

}  // namespace host_appkit
