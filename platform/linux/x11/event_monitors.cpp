#include "event_monitors.h"

#include <X11/Xlib.h>

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

#include <vector>

namespace platform::x11 {

using desktop::KeyDisposition;
using desktop::KeyEvent;
using desktop::Modifier;

namespace {

// The characters a keysym produces, as UTF-8 (Latin-1 keysyms are their code points; Unicode
// keysyms carry theirs with 0x01000000 added). Keys that type nothing give "".
std::string keysymText(KeySym keysym) {
  unsigned long code = 0;
  if ((keysym >= 0x20 && keysym <= 0x7e) || (keysym >= 0xa0 && keysym <= 0xff)) {
    code = keysym;
  } else if (keysym >= 0x01000100 && keysym <= 0x0110ffff) {
    code = keysym - 0x01000000;
  } else if (keysym == XK_Escape) {
    code = 0x1b;
  } else if (keysym == XK_Return) {
    code = 0x0d;
  } else {
    return "";
  }
  std::string text;
  if (code < 0x80) {
    text.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    text.push_back(static_cast<char>(0xc0 | (code >> 6)));
    text.push_back(static_cast<char>(0x80 | (code & 0x3f)));
  } else if (code < 0x10000) {
    text.push_back(static_cast<char>(0xe0 | (code >> 12)));
    text.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3f)));
    text.push_back(static_cast<char>(0x80 | (code & 0x3f)));
  } else {
    text.push_back(static_cast<char>(0xf0 | (code >> 18)));
    text.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3f)));
    text.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3f)));
    text.push_back(static_cast<char>(0x80 | (code & 0x3f)));
  }
  return text;
}

Modifier modifierOfKeysym(KeySym keysym) {
  switch (keysym) {
    case XK_Shift_L:
    case XK_Shift_R:
      return Modifier::Shift;
    case XK_Control_L:
    case XK_Control_R:
      return Modifier::Command;
    case XK_Alt_L:
    case XK_Alt_R:
    case XK_Meta_L:
    case XK_Meta_R:
      return Modifier::Option;
    case XK_Super_L:
    case XK_Super_R:
      return Modifier::Control;
    default:
      return Modifier{};
  }
}

}  // namespace

X11EventMonitors::X11EventMonitors(Connection& connection) : connection_(connection) {
  listener_ = connection_.addListener([this](XEvent& event) { rawEvent(event); });
}

X11EventMonitors::~X11EventMonitors() { connection_.removeListener(listener_); }

void X11EventMonitors::selectRawEvents() {
  bool wanted = !globalKeys_.empty() || !globalRight_.empty();
  if (!available() || wanted == selected_) return;
  unsigned char mask[XIMaskLen(XI_LASTEVENT)] = {};
  if (wanted) {
    XISetMask(mask, XI_RawKeyPress);
    XISetMask(mask, XI_RawKeyRelease);
    XISetMask(mask, XI_RawButtonPress);
  }
  XIEventMask events{XIAllMasterDevices, sizeof(mask), mask};
  XISelectEvents(connection_.display(), connection_.root(), &events, 1);
  XFlush(connection_.display());
  selected_ = wanted;
  if (!wanted) rawPressed_.clear();
}

desktop::MonitorHandle X11EventMonitors::addLocalKeyDownMonitor(std::function<KeyDisposition(const KeyEvent&)> handler) {
  desktop::MonitorHandle handle = next_++;
  local_.emplace(handle, std::move(handler));
  return handle;
}

std::optional<desktop::MonitorHandle> X11EventMonitors::addGlobalKeyDownMonitor(std::function<void(const KeyEvent&)> handler) {
  if (!available()) return std::nullopt;
  desktop::MonitorHandle handle = next_++;
  globalKeys_.emplace(handle, std::move(handler));
  selectRawEvents();
  return handle;
}

std::optional<desktop::MonitorHandle> X11EventMonitors::addGlobalRightMouseDownMonitor(std::function<void()> handler) {
  if (!available()) return std::nullopt;
  desktop::MonitorHandle handle = next_++;
  globalRight_.emplace(handle, std::move(handler));
  selectRawEvents();
  return handle;
}

void X11EventMonitors::removeMonitor(desktop::MonitorHandle handle) {
  local_.erase(handle);
  globalKeys_.erase(handle);
  globalRight_.erase(handle);
  selectRawEvents();
}

bool X11EventMonitors::focusIsOurs() {
  Window focus = None;
  int revert = 0;
  XGetInputFocus(connection_.display(), &focus, &revert);
  return focus != None && focus != PointerRoot && connection_.ownsWindow(focus);
}

KeyEvent X11EventMonitors::keyEvent(unsigned keycode, std::set<unsigned>& pressed) {
  Display* display = connection_.display();
  KeyEvent event;
  event.charactersIgnoringModifiers = keysymText(XkbKeycodeToKeysym(display, static_cast<KeyCode>(keycode), 0, 0));
  Modifier modifiers = Modifier{};
  for (unsigned held : pressed) {
    if (held == keycode) continue;
    modifiers = modifiers | modifierOfKeysym(XkbKeycodeToKeysym(display, static_cast<KeyCode>(held), 0, 0));
  }
  XkbStateRec state{};
  if (XkbGetState(display, XkbUseCoreKbd, &state) == Success && (state.locked_mods & LockMask)) {
    modifiers = modifiers | Modifier::CapsLock;
  }
  event.modifiers = modifiers;
  event.repeat = pressed.count(keycode) ? desktop::KeyRepeat::Yes : desktop::KeyRepeat::No;
  pressed.insert(keycode);
  return event;
}

// A modifier pressed alone changes the flags of the keys to come; on the system the picker was
// designed for it is no key-down at all, so it never ends a capture or a waiting replace.
bool X11EventMonitors::isModifier(unsigned keycode) {
  KeySym keysym = XkbKeycodeToKeysym(connection_.display(), static_cast<KeyCode>(keycode), 0, 0);
  return IsModifierKey(keysym);
}

void X11EventMonitors::rawEvent(XEvent& event) {
  if (event.type != GenericEvent || event.xcookie.extension != connection_.xinputOpcode() || !event.xcookie.data) return;
  const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
  switch (event.xcookie.evtype) {
    case XI_RawKeyRelease:
      rawPressed_.erase(static_cast<unsigned>(raw->detail));
      return;
    case XI_RawKeyPress: {
      KeyEvent key = keyEvent(static_cast<unsigned>(raw->detail), rawPressed_);
      if (isModifier(static_cast<unsigned>(raw->detail)) || focusIsOurs()) return;
      std::vector<std::function<void(const KeyEvent&)>> handlers;
      for (const auto& [handle, handler] : globalKeys_) handlers.push_back(handler);
      for (auto& handler : handlers) handler(key);
      return;
    }
    case XI_RawButtonPress: {
      if (raw->detail != Button3) return;
      std::vector<std::function<void()>> handlers;
      for (const auto& [handle, handler] : globalRight_) handlers.push_back(handler);
      for (auto& handler : handlers) handler();
      return;
    }
    default:
      return;
  }
}

KeyDisposition X11EventMonitors::localKeyPress(XEvent& xevent) {
  XKeyEvent& event = xevent.xkey;
  if (event.type == KeyRelease) {
    localPressed_.erase(event.keycode);
    return KeyDisposition::PassOn;
  }
  KeyEvent key = keyEvent(event.keycode, localPressed_);
  if (isModifier(event.keycode)) return KeyDisposition::PassOn;
  // The key's own modifier state is exact here, unlike for raw events.
  Modifier modifiers = Modifier{};
  if (event.state & ShiftMask) modifiers = modifiers | Modifier::Shift;
  if (event.state & ControlMask) modifiers = modifiers | Modifier::Command;
  if (event.state & Mod1Mask) modifiers = modifiers | Modifier::Option;
  if (event.state & Mod4Mask) modifiers = modifiers | Modifier::Control;
  if (event.state & LockMask) modifiers = modifiers | Modifier::CapsLock;
  key.modifiers = modifiers;
  std::vector<std::function<KeyDisposition(const KeyEvent&)>> handlers;
  for (const auto& [handle, handler] : local_) handlers.push_back(handler);
  for (auto& handler : handlers) {
    if (handler(key) == KeyDisposition::Swallow) return KeyDisposition::Swallow;
  }
  return KeyDisposition::PassOn;
}

}  // namespace platform::x11
