#include "platform/app/window.h"

#include "platform/app/application.h"
#include "platform/app/object_runtime.h"
#include "sim_state.h"

namespace platform::app {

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

bool isVisible(const Window* window) {
  const auto& s = state();
  if (!window->orderedIn || window->minimized || s.hidden) return false;
  return s.active || !window->hidesOnDeactivate;
}

bool isMinimized(const Window* window) { return window->minimized; }

unsigned occlusionState(const Window* window) {
  return isVisible(window) && !window->covered ? kOcclusionVisible : 0u;
}

Window* attachedSheet(const Window* window) {
  return window->sheet != 0 ? liveWindow(window->sheet) : nullptr;
}

int animationBehavior(const Window* window) { return window->animationBehavior; }

void setAnimationBehavior(Window* window, int behavior) { window->animationBehavior = behavior; }

std::int64_t windowNumber(const Window* window) { return window->number; }

void deminiaturize(Window* window) {
  window->minimized = false;
  window->orderedIn = true;
  window->stamp = ++state().frontStamp;
  noteWrite(window, Write::Deminiaturize);
  // A window restored from the Dock becomes key, as on the real desktop.
  makeKey(window);
}

void makeKey(Window* window) {
  state().key = window->serial;
  noteWrite(window, Write::MakeKey);
  sim::post(Notification::WindowDidBecomeKey, window);
}

void orderFront(Window* window, void* sender) {
  Method* method = instanceMethod(classOf(window), kOrderFront);
  reinterpret_cast<OrderFrontImp>(methodImplementation(method))(window, kOrderFront, sender);
}

void makeKeyAndOrderFront(Window* window, void* sender) {
  Method* method = instanceMethod(classOf(window), kMakeKeyAndOrderFront);
  reinterpret_cast<OrderFrontImp>(methodImplementation(method))(window, kMakeKeyAndOrderFront, sender);
}

void orderFrontRegardless(Window* window) {
  Method* method = instanceMethod(classOf(window), kOrderFrontRegardless);
  reinterpret_cast<OrderRegardlessImp>(methodImplementation(method))(window, kOrderFrontRegardless);
}

void orderOut(Window* window, void*) { orderWindow(window, kOrderOut, 0); }

void orderWindow(Window* window, long mode, std::int64_t relativeTo) {
  Method* method = instanceMethod(classOf(window), kOrderWindowRelativeTo);
  reinterpret_cast<OrderWindowImp>(methodImplementation(method))(window, kOrderWindowRelativeTo, mode, relativeTo);
}

std::uint64_t windowSerial(const Window* window) { return window->serial; }

Window* liveWindow(std::uint64_t serial) {
  const auto& bySerial = state().bySerial;
  auto it = bySerial.find(serial);
  return it != bySerial.end() ? it->second : nullptr;
}

}  // namespace platform::app
