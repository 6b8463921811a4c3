// host-sim: stands in for the modelling host. A GTK 3 program with a main window and the plug-in's
// panel, which loads the libraries named on its command line with dlopen, as the plug-in does, and
// calls their exports on its main thread, inside its main loop, as line commands on standard input
// ask. Every command is answered with one JSON line on standard output (see README.md).
//
//   host-sim [--main-title TEXT] [--panel-title TEXT] [--main-at X,Y] [--main-size WxH]
//            [--panel-at X,Y] [--panel-size WxH] [--panel-content label|web] [LIBRARY...]
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <X11/Xlib.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "command_line.h"
#include "host_commands.h"
#include "host_windows.h"
#include "web_panel.h"

namespace host_sim {
namespace {

constexpr int kShownAttempts = 500;
constexpr guint kShownRetryMillis = 10;

using host_common::HostCommands;
using host_common::HostOptions;
using host_common::PanelContent;

// What only GTK can do for the shared line protocol.
class Host : public host_common::HostToolkit {
 public:
  explicit Host(const HostOptions& options) : windows_(options.windows), commands_(*this) {
    if (options.content == PanelContent::Web) web_ = std::make_unique<WebPanel>(windows_.window("panel"));
    commands_.loadAtStart(options.libraries);
  }

  HostCommands& commands() { return commands_; }

  void announceWhenShown() {
    g_timeout_add(kShownRetryMillis, [](gpointer data) -> gboolean {
      auto* self = static_cast<Host*>(data);
      if (!self->windows_.shown() && ++self->shownAttempts_ < kShownAttempts) return G_SOURCE_CONTINUE;
      self->commands_.announceReady();
      return G_SOURCE_REMOVE;
    }, this);
  }

  nlohmann::json windows() override { return windows_.report(); }

  void settle() override {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    gdk_display_sync(gdk_display_get_default());
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  }

  nlohmann::json web() override {
    if (!web_) return {{"ok", false}, {"error", "the panel has no web view (--panel-content web)"}};
    return web_->report();
  }

  nlohmann::json colourDialogs() override { return WebPanel::colourDialogs(); }

  void startIdleTimer(long millis) override {
    g_timeout_add(static_cast<guint>(millis), [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  }

  unsigned long nextXRequest() override {
    // XNextRequest, not the macro: it counts the requests sent through XCB under Xlib as well.
    return XNextRequest(gdk_x11_display_get_xdisplay(gdk_display_get_default()));
  }

  void quit() override { gtk_main_quit(); }

  nlohmann::json windowCommand(const std::string& verb, const std::string& rest) override {
    return windows_.command(verb, rest);
  }

 private:
  HostWindows windows_;
  std::unique_ptr<WebPanel> web_;
  HostCommands commands_;
  int shownAttempts_ = 0;
};

gboolean readCommands(GIOChannel* channel, GIOCondition, gpointer data) {
  auto* host = static_cast<Host*>(data);
  for (;;) {
    gchar* text = nullptr;
    gsize length = 0;
    GIOStatus status = g_io_channel_read_line(channel, &text, &length, nullptr, nullptr);
    if (status == G_IO_STATUS_AGAIN) return G_SOURCE_CONTINUE;
    if (status != G_IO_STATUS_NORMAL) {
      // The driver went away: a host whose plug-in is gone has nothing left to do.
      g_free(text);
      gtk_main_quit();
      return G_SOURCE_REMOVE;
    }
    std::string line(text, length);
    g_free(text);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    host->commands().command(line);
  }
}

}  // namespace
}  // namespace host_sim

int main(int argc, char** argv) {
  host_common::HostOptions options;
  std::string error;
  if (!host_common::parseCommandLine(argc, argv, options, error)) {
    host_common::emitUsageError(error);
    return 2;
  }
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(&argc, &argv)) {
    host_common::emitNoDisplay();
    return 3;
  }
  g_set_prgname("host-sim");
  host_sim::Host host(options);
  GIOChannel* input = g_io_channel_unix_new(STDIN_FILENO);
  g_io_channel_set_encoding(input, nullptr, nullptr);
  g_io_channel_set_flags(input, G_IO_FLAG_NONBLOCK, nullptr);
  g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), &host_sim::readCommands, &host);
  host.announceWhenShown();
  gtk_main();
  g_io_channel_unref(input);
  return 0;
}
