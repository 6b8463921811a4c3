// host-sim: stands in for the modelling host. A GTK 3 program with a main window and the plug-in's
// panel, which loads the libraries named on its command line with dlopen, as the plug-in does, and
// calls their exports on its main thread, inside its main loop, as line commands on standard input
// ask. Every command is answered with one JSON line on standard output (see README.md).
//
//   host-sim [--main-title TEXT] [--panel-title TEXT] [--main-at X,Y] [--main-size WxH]
//            [--panel-at X,Y] [--panel-size WxH] [--panel-content label|web] [LIBRARY...]
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <time.h>
#include <unistd.h>

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host_windows.h"
#include "library_exports.h"
#include "web_panel.h"

namespace host_sim {
namespace {

constexpr int kShownAttempts = 500;
constexpr guint kShownRetryMillis = 10;

struct Options {
  WindowOptions windows;
  bool webPanel = false;
  std::vector<std::string> libraries;
};

void emit(const nlohmann::json& line) {
  std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

bool parsePair(const std::string& value, const char* format, int& a, int& b) {
  char extra = 0;
  return std::sscanf(value.c_str(), format, &a, &b, &extra) == 2;
}

bool parse(int argc, char** argv, Options& options, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--", 0) != 0) {
      options.libraries.push_back(arg);
      continue;
    }
    if (i + 1 >= argc) {
      error = arg + " needs a value";
      return false;
    }
    const std::string value = argv[++i];
    Placement& main = options.windows.main;
    Placement& panel = options.windows.panel;
    bool ok = true;
    if (arg == "--main-title") {
      options.windows.mainTitle = value;
    } else if (arg == "--panel-title") {
      options.windows.panelTitle = value;
    } else if (arg == "--main-at") {
      ok = parsePair(value, "%d,%d%c", main.x, main.y);
    } else if (arg == "--panel-at") {
      ok = parsePair(value, "%d,%d%c", panel.x, panel.y);
    } else if (arg == "--main-size") {
      ok = parsePair(value, "%dx%d%c", main.width, main.height) && main.width > 0 && main.height > 0;
    } else if (arg == "--panel-content") {
      ok = value == "label" || value == "web";
      options.webPanel = value == "web";
    } else if (arg == "--panel-size") {
      ok = parsePair(value, "%dx%d%c", panel.width, panel.height) && panel.width > 0 && panel.height > 0;
    } else {
      error = "unknown option " + arg;
      return false;
    }
    if (!ok) {
      error = "bad value for " + arg + ": " + value;
      return false;
    }
  }
  return true;
}

double threadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

class Host {
 public:
  explicit Host(const Options& options) : windows_(options.windows) {
    if (options.webPanel) web_ = std::make_unique<WebPanel>(windows_.window("panel"));
    for (const std::string& path : options.libraries) {
      std::string error;
      if (auto index = libraries_.load(path, error)) {
        emit({{"event", "loaded"}, {"path", path}, {"index", *index}});
      } else {
        emit({{"event", "load_failed"}, {"path", path}, {"error", error}});
      }
    }
  }

  void announceWhenShown() {
    g_timeout_add(kShownRetryMillis, [](gpointer data) -> gboolean {
      auto* self = static_cast<Host*>(data);
      if (!self->windows_.shown() && ++self->shownAttempts_ < kShownAttempts) return G_SOURCE_CONTINUE;
      emit({{"event", "ready"}, {"pid", static_cast<long>(getpid())}, {"windows", self->windows_.report()}});
      return G_SOURCE_REMOVE;
    }, this);
  }

  void command(const std::string& line) {
    std::string verb = line.substr(0, line.find(' '));
    std::string rest = verb.size() < line.size() ? line.substr(verb.size() + 1) : "";
    if (verb.empty()) return;
    if (LoadedLibraries::isExportName(verb)) return emit(libraries_.call(verb, rest, CallThread::Main));
    if (verb == "thread") {
      std::string name = rest.substr(0, rest.find(' '));
      std::string args = name.size() < rest.size() ? rest.substr(name.size() + 1) : "";
      return emit(libraries_.call(name, args, CallThread::Other));
    }
    if (verb == "load") {
      std::string error;
      auto index = libraries_.load(rest, error);
      if (!index) return emit({{"ok", false}, {"error", error}});
      return emit({{"ok", true}, {"index", *index}});
    }
    if (verb == "unload") {
      char* end = nullptr;
      const long index = std::strtol(rest.c_str(), &end, 10);
      if (rest.empty() || *end != '\0' || !libraries_.unload(static_cast<int>(index))) {
        return emit({{"ok", false}, {"error", "no loaded library " + rest}});
      }
      return emit({{"ok", true}});
    }
    if (verb == "libraries") return emit({{"ok", true}, {"libraries", libraries_.list()}});
    if (verb == "windows") return emit({{"ok", true}, {"windows", windows_.report()}});
    if (verb == "settle") {
      // Everything asked of GTK and the X server so far has been handled before the answer.
      while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
      gdk_display_sync(gdk_display_get_default());
      while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
      return emit({{"ok", true}});
    }
    if (verb == "bench_keep_front") return emit(benchKeepFront(rest));
    if (verb == "web") {
      if (!web_) return emit({{"ok", false}, {"error", "the panel has no web view (--panel-content web)"}});
      return emit(web_->report());
    }
    if (verb == "colour_dialogs") return emit(WebPanel::colourDialogs());
    if (verb == "idle_timer") {
      // A timer that does nothing, the floor against which a library's own timer is measured.
      const long millis = std::strtol(rest.c_str(), nullptr, 10);
      if (millis <= 0) return emit({{"ok", false}, {"error", "idle_timer takes a positive interval in ms"}});
      g_timeout_add(static_cast<guint>(millis), [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
      return emit({{"ok", true}});
    }
    if (verb == "crash") std::abort();
    if (verb == "quit") {
      emit({{"ok", true}});
      gtk_main_quit();
      return;
    }
    emit(windows_.command(verb, rest));
  }

 private:
  // Runs the maintenance pass N times back to back: its CPU time and the X requests it sent.
  nlohmann::json benchKeepFront(const std::string& count) {
    const long passes = std::strtol(count.c_str(), nullptr, 10);
    if (passes <= 0) return {{"ok", false}, {"error", "bench_keep_front takes a positive count"}};
    nlohmann::json warmUp = libraries_.call("zq_pin_keep_front", "", CallThread::Main);
    if (!warmUp.value("ok", false)) return warmUp;
    Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    // XNextRequest, not the macro: it counts the requests sent through XCB under Xlib as well.
    const unsigned long requestsBefore = XNextRequest(display);
    const double cpuBefore = threadCpuSeconds();
    for (long i = 0; i < passes; ++i) libraries_.call("zq_pin_keep_front", "", CallThread::Main);
    const double cpu = threadCpuSeconds() - cpuBefore;
    const unsigned long requests = XNextRequest(display) - requestsBefore;
    return {{"ok", true}, {"passes", passes}, {"cpu_us_per_pass", cpu * 1e6 / static_cast<double>(passes)},
            {"requests", requests}};
  }

  HostWindows windows_;
  std::unique_ptr<WebPanel> web_;
  LoadedLibraries libraries_;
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
    host->command(line);
  }
}

}  // namespace
}  // namespace host_sim

int main(int argc, char** argv) {
  host_sim::Options options;
  std::string error;
  if (!host_sim::parse(argc, argv, options, error)) {
    host_sim::emit({{"event", "usage_error"}, {"error", error}});
    return 2;
  }
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(&argc, &argv)) {
    host_sim::emit({{"event", "no_display"}, {"error", "cannot open the X11 display"}});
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
