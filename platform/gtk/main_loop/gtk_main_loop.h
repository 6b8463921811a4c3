#pragma once

#include <map>

#include "platform/desktop/main_loop.h"

namespace platform::gtk {

// The main loop of a GTK program: timers are GLib timeouts on the default context, run is
// gtk_main.
class GtkMainLoop final : public platform::desktop::MainLoop {
 public:
  GtkMainLoop() = default;
  ~GtkMainLoop() override;
  GtkMainLoop(const GtkMainLoop&) = delete;
  GtkMainLoop& operator=(const GtkMainLoop&) = delete;

  platform::desktop::TimerHandle addRepeatingTimer(double intervalSeconds, std::function<void()> handler) override;
  // Called every interval: the guide, the one user of this loop, reads nothing that announces
  // its changes.
  platform::desktop::TimerHandle addChangeTimer(double intervalSeconds,
                                                std::function<std::optional<double>()> handler) override;
  void cancelTimer(platform::desktop::TimerHandle handle) override;
  // Nothing to watch: change timers run every interval anyway.
  platform::desktop::WatchHandle watchFile(const std::string&) override { return nextHandle_++; }
  void unwatchFile(platform::desktop::WatchHandle) override {}
  int run() override;
  void terminate(int status) override;
  bool terminated() const { return terminated_; }

 private:
  struct Timer;
  std::map<platform::desktop::TimerHandle, Timer*> timers_;
  platform::desktop::TimerHandle nextHandle_ = 1;
  bool terminated_ = false;
  bool running_ = false;
  int status_ = 0;
};

}  // namespace platform::gtk
