#include "colour_guard.h"

#include "platform/app/application.h"
#include "platform/app/color_panel.h"

namespace swatchward {

namespace app = platform::app;

GuardState& guardState() {
  static GuardState state;
  return state;
}

bool guardActive() {
  const GuardState& s = guardState();
  return s.brushActive || app::uptimeSeconds() < s.deadline;
}

bool suppress(app::Window* receiver) {
  if (!guardActive()) return false;
  // Asking for the shared panel when it does not exist would create it.
  if (!app::sharedColorPanelExists()) return false;
  if (receiver != app::sharedColorPanel()) return false;
  ++guardState().blocked;
  return true;
}

namespace {

void orderWindowReplacement(app::Window* self, const char* selector, long mode, std::int64_t relativeTo) {
  if (mode != app::kOrderOut && suppress(self)) return;
  if (auto original = guardState().originalOrderWindow) original(self, selector, mode, relativeTo);
}

void orderFrontReplacement(app::Window* self, const char* selector, void* sender) {
  if (suppress(self)) return;
  if (auto original = guardState().originalOrderFront) original(self, selector, sender);
}

void makeKeyReplacement(app::Window* self, const char* selector, void* sender) {
  if (suppress(self)) return;
  if (auto original = guardState().originalMakeKey) original(self, selector, sender);
}

void regardlessReplacement(app::Window* self, const char* selector) {
  if (suppress(self)) return;
  if (auto original = guardState().originalRegardless) original(self, selector);
}

// Saves what the class answers for the selector now (its own or inherited) and puts the
// replacement on the class itself, so that other classes keep their methods.
template <typename Imp>
void replace(app::ObjectClass* cls, const char* selector, Imp replacement, Imp& saved) {
  app::Method* method = app::instanceMethod(cls, selector);
  if (method == nullptr) return;
  saved = reinterpret_cast<Imp>(app::methodImplementation(method));
  const auto erased = reinterpret_cast<app::Implementation>(replacement);
  if (app::addMethod(cls, selector, erased, app::methodTypeEncoding(method))) return;
  app::setMethodImplementation(app::instanceMethod(cls, selector), erased);
}

}  // namespace

void installReplacements() {
  GuardState& s = guardState();
  if (s.installed) return;
  app::ObjectClass* cls = app::colorPanelClass();
  if (cls == nullptr) return;
  replace<app::OrderWindowImp>(cls, app::kOrderWindowRelativeTo, &orderWindowReplacement, s.originalOrderWindow);
  replace<app::OrderFrontImp>(cls, app::kOrderFront, &orderFrontReplacement, s.originalOrderFront);
  replace<app::OrderFrontImp>(cls, app::kMakeKeyAndOrderFront, &makeKeyReplacement, s.originalMakeKey);
  replace<app::OrderRegardlessImp>(cls, app::kOrderFrontRegardless, &regardlessReplacement, s.originalRegardless);
  s.installed = true;
}

}  // namespace swatchward
