#pragma once

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include <map>
#include <string>

#include "command_line.h"

// The host's own windows: the main window, the plug-in's panel, and on demand a modal dialog of
// the host, a sheet-like dialog of the panel and further plain windows. Each has a short name by
// which the commands address it.
namespace host_sim {

using host_common::Placement;
using host_common::WindowOptions;

class HostWindows {
 public:
  explicit HostWindows(const WindowOptions& options);
  HostWindows(const HostWindows&) = delete;
  HostWindows& operator=(const HostWindows&) = delete;

  // "window NAME ACTION", "modal", "sheet", "extra NAME TITLE"; the JSON line to print.
  nlohmann::json command(const std::string& verb, const std::string& rest);
  nlohmann::json report();
  // Whether the main window and the panel are on the screen, as the X server sees them.
  bool shown() const;
  // The window of that name, or null.
  GtkWidget* window(const std::string& name) const;

 private:
  GtkWidget* make(const std::string& name, const std::string& title, const Placement& placement);
  GtkWidget* dialog(const std::string& name, const std::string& title, GtkWidget* parent);
  nlohmann::json act(const std::string& name, const std::string& action);
  static void onDestroy(GtkWidget* widget, gpointer self);

  WindowOptions options_;
  std::map<std::string, GtkWidget*> windows_;
};

}  // namespace host_sim
