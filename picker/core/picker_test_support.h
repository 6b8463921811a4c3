#pragma once

// A simulated desktop with a renderer, a host and the picker under test, for the picker's tests
// and its benchmark.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/atomic_publish.h"
#include "picker.h"
#include "sim_desktop.h"

namespace picker::testing {

using platform::desktop::FocusedElement;
using platform::desktop::Modifier;
using platform::desktop::WindowRecord;
using platform::sim::MouseButton;
using platform::sim::SimDesktop;
using platform::sim::SimPanel;

inline constexpr pid_t kRenderer = 501;
// A well-formed undo scope id: 32 characters.
inline constexpr const char* kUndoScopeId = "0123456789abcdef0123456789ABCDEF";
inline constexpr pid_t kHost = 301;
inline constexpr pid_t kOther = 701;
inline constexpr pid_t kQaTool = 801;
inline constexpr const char* kRendererPath = "/Applications/D5 Render.app/Contents/MacOS/D5 Render";
inline constexpr const char* kHostPath = "/Applications/SketchUp 2024/SketchUp.app/Contents/MacOS/SketchUp";
inline constexpr const char* kOtherPath = "/Applications/Notes.app/Contents/MacOS/Notes";
inline constexpr const char* kQaPath = "/usr/local/bin/qa-driver";
inline constexpr const char* kNonce = "n-4f2a";

inline WindowRecord windowOf(pid_t pid, Rect bounds, int layer = 0, double alpha = 1) {
  WindowRecord w;
  w.ownerPid = pid;
  w.layer = layer;
  w.bounds = bounds;
  w.alpha = alpha;
  w.onScreen = true;
  return w;
}

// A private directory removed at the end.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "picker-test-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Writes a file whole and replaces the old one at once, as the plug-in does: "<name>.tmp" beside it,
// renamed into place.
inline void writeFile(const std::string& path, const std::string& content) {
  base::publishFile(path, content, std::filesystem::path(path).filename().string() + ".tmp", 0666);
}

struct Scene {
  SimDesktop desktop;
  TempDir dir;
  std::string controlPath = dir.path() + "/control.json";
  std::vector<Json> events;
  std::unique_ptr<Picker> picker;
  Rect renderBounds{100, 80, 1200, 760};
  std::int64_t renderWindow = 0;

  Scene() {
    desktop.addProcess(kRenderer, kRendererPath);
    desktop.addProcess(kHost, kHostPath);
    desktop.addProcess(kOther, kOtherPath);
    desktop.addProcess(kQaTool, kQaPath);
    desktop.addWindow(windowOf(kHost, Rect{0, 25, 1440, 875}));
    renderWindow = desktop.addWindow(windowOf(kRenderer, renderBounds));
    desktop.bringToFront(kRenderer);
    desktop.setFocusedElement(kRenderer, FocusedElement{0, true, "AXGroup", std::nullopt});
    desktop.movePointer(Point{700, 500});
    control(Json{{"nonce", kNonce}});
  }

  PickerConfig config() const {
    PickerConfig c;
    c.nonce = kNonce;
    c.ownerPath = kRendererPath;
    c.control = controlPath;
    c.hostPid = kHost;
    return c;
  }

  void start(PickerConfig c) {
    picker = std::make_unique<Picker>(desktop.services(), std::move(c),
                                      [this](std::string_view line) { events.push_back(Json::parse(line)); });
    picker->start();
  }
  void start() { start(config()); }

  // The loop hears of a written control file.
  void control(const Json& value) {
    writeFile(controlPath, value.dump());
    desktop.noteChange();
  }
  void tick(int n = 1) { desktop.advance(0.04 * n); }

  std::vector<std::string> kinds() const {
    std::vector<std::string> out;
    for (const Json& e : events) out.push_back(e.value("kind", ""));
    return out;
  }
  // The events of one kind, oldest first.
  std::vector<Json> of(const std::string& kind) const {
    std::vector<Json> out;
    for (const Json& e : events) {
      if (e.value("kind", "") == kind) out.push_back(e);
    }
    return out;
  }
  Json last() const { return events.empty() ? Json() : events.back(); }

  // An undo scope for the render window that stays valid for a minute.
  Json undoScope(std::string id = kUndoScopeId) {
    return Json{{"id", std::move(id)}, {"expiresAt", desktop.wallTime() + 60}, {"windowId", renderWindow},
                {"ownerPid", kRenderer}};
  }
  // The notice panel (the one panel at the notice's level), or nothing before the first notice.
  SimPanel* noticePanel() {
    for (SimPanel* p : desktop.panels()) {
      if (p->level() == 5) return p;
    }
    return nullptr;
  }

  // Presses I (or O) in the focused render view with the plug-in armed, and lets the capture
  // begin; the id of the capture, or "" when none began.
  std::string begin(const std::string& key = "i") {
    control(Json{{"nonce", kNonce}, {"armed", true}});
    desktop.pressKey(key);
    tick();
    auto begins = of("begin");
    return begins.empty() ? std::string() : begins.back()["capture"].get<std::string>();
  }

  static Json approval(const std::string& capture, double width, double height, Json rect) {
    return Json{{"capture", capture},
                {"rejected", false},
                {"ready", true},
                {"clientSize", Json{{"width", width}, {"height", height}}},
                {"renderRect", std::move(rect)}};
  }
  // The plug-in's approval with the whole client area of the window less the title bar.
  void approve(const std::string& capture) {
    double height = renderBounds.height - 28;
    control(Json{{"nonce", kNonce},
                 {"armed", true},
                 {"approval", approval(capture, renderBounds.width, height,
                                       Json{{"x", 0}, {"y", 0}, {"width", renderBounds.width}, {"height", height}})}});
    tick();
  }

  SimPanel* overlayPanel() {
    for (SimPanel* p : desktop.panels()) {
      if (p->level() == 4) return p;
    }
    return nullptr;
  }
  // The capture that runs as the lines tell it: the last "begin" without its "capture_closed".
  std::optional<std::string> openCapture() const {
    std::optional<std::string> open;
    for (const Json& e : events) {
      std::string kind = e.value("kind", "");
      if (kind == "begin") open = e["capture"].get<std::string>();
      if (kind == "capture_closed") open.reset();
    }
    return open;
  }

  // Whether the open capture has said "ready".
  bool ready() const {
    std::optional<std::string> open;
    bool ready = false;
    for (const Json& e : events) {
      std::string kind = e.value("kind", "");
      if (kind == "begin") {
        open = e["capture"].get<std::string>();
        ready = false;
      }
      if (kind == "ready" && open && e["capture"] == *open) ready = true;
      if (kind == "capture_closed") {
        open.reset();
        ready = false;
      }
    }
    return ready;
  }

  // The height clicks are measured in: the overlay's while it is up, else the client area's below
  // the title bar, where the overlay lies until an approval resizes it.
  double clientHeight() {
    SimPanel* overlay = overlayPanel();
    return overlay ? overlay->frame().height : renderBounds.height - 28;
  }
  // A global top-left point at client coordinates of the render window's client area.
  Point client(double x, double y) {
    double clientTop = renderBounds.y + renderBounds.height - clientHeight();
    return Point{renderBounds.x + x, clientTop + y};
  }
};

}  // namespace picker::testing
