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
  void cancelTimer(platform::desktop::TimerHandle handle) override;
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
