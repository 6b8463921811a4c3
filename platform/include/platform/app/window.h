#pragma once

#include <cstdint>

// The host application's own windows, as a library loaded into the application sees them. Every
// call is meant for the application's main thread; none of them creates a window.
namespace platform::app {

// A window of the application. Opaque: only the application creates and destroys windows, and a
// pointer to one is valid only while the window exists (see WeakWindow for keeping one).
struct Window;

// Window levels keep the numbers of the original window system: 0 normal, 3 floating, and so on.
using WindowLevel = std::int64_t;
inline constexpr WindowLevel kFloatingLevel = 3;

// Bit of occlusionState() set while some part of the window can be seen on screen.
inline constexpr unsigned kOcclusionVisible = 2;

// Animation behaviour that turns every window animation off.
inline constexpr int kAnimationNone = 2;

const char* title(const Window* window);  // UTF-8, valid until the title changes
void setTitle(Window* window, const char* title);

WindowLevel level(const Window* window);
void setLevel(Window* window, WindowLevel level);

bool hidesOnDeactivate(const Window* window);
void setHidesOnDeactivate(Window* window, bool hides);

// Shown on screen now: ordered in, not minimised, and not hidden with its application.
bool isVisible(const Window* window);
bool isMinimized(const Window* window);
unsigned occlusionState(const Window* window);
// The sheet attached to the window, or null.
Window* attachedSheet(const Window* window);

int animationBehavior(const Window* window);
void setAnimationBehavior(Window* window, int behavior);

// The window system's number of the window, unique while it exists and always above 0.
std::int64_t windowNumber(const Window* window);

void deminiaturize(Window* window);
void makeKey(Window* window);
// The four ordering calls; for a colour panel they pass its ordering hook first (colour_panel.h).
void orderFront(Window* window, void* sender);
void makeKeyAndOrderFront(Window* window, void* sender);
void orderFrontRegardless(Window* window);
void orderOut(Window* window, void* sender);

// Identity that outlives the window: never reused within the process.
std::uint64_t windowSerial(const Window* window);
// The live window with that serial, or null once it has been destroyed.
Window* liveWindow(std::uint64_t serial);

// A reference that reads as null once its window has been destroyed.
class WeakWindow {
 public:
  WeakWindow() = default;
  explicit WeakWindow(const Window* window) : serial_(window ? windowSerial(window) : 0) {}

  Window* get() const { return serial_ != 0 ? liveWindow(serial_) : nullptr; }
  void reset() { serial_ = 0; }

 private:
  std::uint64_t serial_ = 0;
};

}  // namespace platform::app
