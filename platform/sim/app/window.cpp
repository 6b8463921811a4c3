/*
 * Implements the window calls on the shared simulated state. A recorded change is stored first and
 * then reported through noteWrite, so a write hook already sees the new value. The calls that
 * order a window forward look up their method in the window's class each time, so an override or a
 * replaced implementation takes effect on the next call.
 */
#include "platform/app/window.h"

#include "platform/app/application.h"
#include "sim_object_runtime.h"
#include "sim_state.h"

namespace platform::app {

using sim::classOf;
using sim::instanceMethod;
using sim::Method;
using sim::methodImplementation;
using sim::noteWrite;
using sim::state;
using sim::Write;

const char* title(const Window* window) { return window->title.c_str(); }

void setTitle(Window* window, const char* text) { window->title = text ? text : ""; }

WindowLevel level(const Window* window) { return window->level; }

void setLevel(Window* window, WindowLevel value) {
  window->level = value;
  noteWrite(window, Write::Level);
}

bool hidesOnDeactivate(const Window* window) { return window->hidesOnDeactivate; }

void setHidesOnDeactivate(Window* window, bool hides) {
  window->hidesOnDeactivate = hides;
  noteWrite(window, Write::HidesOnDeactivate);
}

// Derived on each call, never stored: a window that hides on deactivation keeps orderedIn set
// while the application is inactive and shows again once it is active.
bool isVisible(const Window* window) {
  const auto& s = state();
  if (!window->orderedIn || window->minimized || s.hidden) return false;
  return s.active || !window->hidesOnDeactivate;
}

bool isMinimized(const Window* window) { return window->minimized; }

unsigned occlusionState(const Window* window) {
  return isVisible(window) && !window->covered ? kOcclusionVisible : 0u;
}

// The sheet is held by serial, so one that has left the serial table reads as null instead of
// leaving a dangling pointer.
Window* attachedSheet(const Window* window) {
  return window->sheet != 0 ? liveWindow(window->sheet) : nullptr;
}

int animationBehavior(const Window* window) { return window->animationBehavior; }

void setAnimationBehavior(Window* window, int behavior) { window->animationBehavior = behavior; }

std::int64_t windowNumber(const Window* window) { return window->number; }

void deminiaturize(Window* window) {
  window->minimized = false;
  window->orderedIn = true;
  // The next front stamp puts the window ahead of the others in its level, but not above higher
  // levels.
  window->stamp = ++state().frontStamp;
  noteWrite(window, Write::Deminiaturize);
  // A window restored from the Dock becomes key, as on the real desktop.
  makeKey(window);
}

// Nothing checks whether the window is key already, so a repeated call records another write and
// posts the notification again. The hook runs before the observers do.
void makeKey(Window* window) {
  state().key = window->serial;
  noteWrite(window, Write::MakeKey);
  sim::post(Notification::WindowDidBecomeKey, window);
}

void orderFront(Window* window, void* sender) {
  // The class chain must answer the selector, since the result is called unchecked, and the cast
  // must match the signature the implementation was stored with.
  Method* method = instanceMethod(classOf(window), sim::kOrderFront);
  reinterpret_cast<sim::OrderFrontImp>(methodImplementation(method))(window, sim::kOrderFront, sender);
}

void makeKeyAndOrderFront(Window* window, void* sender) {
  Method* method = instanceMethod(classOf(window), sim::kMakeKeyAndOrderFront);
  reinterpret_cast<sim::OrderFrontImp>(methodImplementation(method))(window, sim::kMakeKeyAndOrderFront, sender);
}

void orderFrontRegardless(Window* window) {
  Method* method = instanceMethod(classOf(window), sim::kOrderFrontRegardless);
  reinterpret_cast<sim::OrderRegardlessImp>(methodImplementation(method))(window, sim::kOrderFrontRegardless);
}

void orderOut(Window* window, void*) { sim::orderWindow(window, sim::kOrderOut, 0); }

std::uint64_t windowSerial(const Window* window) { return window->serial; }

Window* liveWindow(std::uint64_t serial) {
  const auto& bySerial = state().bySerial;
  auto it = bySerial.find(serial);
  return it != bySerial.end() ? it->second : nullptr;
}

}  // namespace platform::app
