/*
 * Runs timers as GLib timeout sources under gtk_main, each held by handle until it is cancelled or
 * the loop is destroyed. Termination is a flag that ticks, run and terminate all check, so ending
 * the loop before run makes run return the status at once.
 */
#include "gtk_main_loop.h"

#include <gtk/gtk.h>

#include <cmath>

namespace platform::gtk {

struct GtkMainLoop::Timer {
  GtkMainLoop* loop;
  std::function<void()> handler;
  guint source = 0;
};

namespace {

gboolean fire(gpointer data) {
  auto* timer = static_cast<std::function<bool()>*>(data);
  return (*timer)() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

}  // namespace

GtkMainLoop::~GtkMainLoop() {
  for (auto& [handle, timer] : timers_) {
    // Removing the source also frees its tick closure through the destroy notify; the Timer needs
    // its own delete.
    g_source_remove(timer->source);
    delete timer;
  }
}

platform::desktop::TimerHandle GtkMainLoop::addRepeatingTimer(double intervalSeconds, std::function<void()> handler) {
  platform::desktop::TimerHandle handle = nextHandle_++;
  auto* timer = new Timer{this, std::move(handler), 0};
  auto* tick = new std::function<bool()>([timer] {
    // Nothing runs once the program has been told to end.
    if (timer->loop->terminated_) return true;
    timer->handler();
    // Staying registered keeps the source id valid for the later g_source_remove.
    return true;
  });
  // Rounds to whole milliseconds: 0.0166 s gives 17.
  guint millis = static_cast<guint>(std::lround(intervalSeconds * 1000));
  timer->source = g_timeout_add_full(G_PRIORITY_DEFAULT, millis, fire, tick,
                                     [](gpointer data) { delete static_cast<std::function<bool()>*>(data); });
  timers_[handle] = timer;
  return handle;
}

platform::desktop::TimerHandle GtkMainLoop::addChangeTimer(double intervalSeconds,
                                                           std::function<std::optional<double>()> handler) {
  // The handler's result is dropped, so it cannot alter the interval.
  return addRepeatingTimer(intervalSeconds, [handler = std::move(handler)] { handler(); });
}

void GtkMainLoop::cancelTimer(platform::desktop::TimerHandle handle) {
  auto it = timers_.find(handle);
  if (it == timers_.end()) return;
  g_source_remove(it->second->source);
  delete it->second;
  timers_.erase(it);
}

int GtkMainLoop::run() {
  if (terminated_) return status_;
  running_ = true;
  gtk_main();
  running_ = false;
  return status_;
}

void GtkMainLoop::terminate(int status) {
  // The first status wins; later calls change nothing.
  if (terminated_) return;
  terminated_ = true;
  status_ = status;
  // gtk_main_quit needs a gtk_main in progress.
  if (running_) gtk_main_quit();
}

}  // namespace platform::gtk
