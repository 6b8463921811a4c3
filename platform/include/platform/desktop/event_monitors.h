#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace platform::desktop {

// Modifier keys held during a key event, as bits.
enum class Modifier : std::uint32_t {
  None = 0,
  CapsLock = 1u << 0,
  Shift = 1u << 1,
  Control = 1u << 2,
  Option = 1u << 3,
  Command = 1u << 4,
};

constexpr Modifier operator|(Modifier a, Modifier b) {
  return static_cast<Modifier>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}
constexpr Modifier operator&(Modifier a, Modifier b) {
  return static_cast<Modifier>(static_cast<std::uint32_t>(a) & static_cast<std::uint32_t>(b));
}

enum class KeyRepeat { No, Yes };

struct KeyEvent {
  // The characters the key produces with no modifier applied.
  std::string charactersIgnoringModifiers;
  Modifier modifiers = Modifier::None;
  KeyRepeat repeat = KeyRepeat::No;
};

// What an application-local monitor does with the key it saw.
enum class KeyDisposition { PassOn, Swallow };

using MonitorHandle = std::uint64_t;

// Key and mouse monitors. System-wide monitors see only events meant for other applications and
// cannot change them; the application-local monitor sees the keys that reach this process first.
// All handlers run on the main loop.
class EventMonitors {
 public:
  virtual ~EventMonitors() = default;
  virtual MonitorHandle addLocalKeyDownMonitor(std::function<KeyDisposition(const KeyEvent&)> handler) = 0;
  // Nothing when the desktop cannot watch other applications' events at all: a handle would
  // promise keys and clicks that never come.
  virtual std::optional<MonitorHandle> addGlobalKeyDownMonitor(std::function<void(const KeyEvent&)> handler) = 0;
  virtual std::optional<MonitorHandle> addGlobalRightMouseDownMonitor(std::function<void()> handler) = 0;
  virtual void removeMonitor(MonitorHandle handle) = 0;
};

}  // namespace platform::desktop
