// The colour panel of the simulated application: one shared panel of the class "ColorPanel", and
// the ordering hook put on that class by method replacement, as the object runtime of the system
// the guard was designed for allows.
#include "platform/app/colour_panel.h"

#include "sim_state.h"

namespace platform::sim {
namespace {

app::ColourPanel* asPanel(Window* window) { return reinterpret_cast<app::ColourPanel*>(window); }

bool heldBack(Window* self) { return state().colourHook(asPanel(self)) == app::Ordering::HoldBack; }

void orderWindowReplacement(Window* self, const char* selector, long mode, std::int64_t relativeTo) {
  if (mode != kOrderOut && heldBack(self)) return;
  if (auto original = state().originalOrderWindow) original(self, selector, mode, relativeTo);
}

void orderFrontReplacement(Window* self, const char* selector, void* sender) {
  if (heldBack(self)) return;
  if (auto original = state().originalOrderFront) original(self, selector, sender);
}

void makeKeyReplacement(Window* self, const char* selector, void* sender) {
  if (heldBack(self)) return;
  if (auto original = state().originalMakeKey) original(self, selector, sender);
}

void regardlessReplacement(Window* self, const char* selector) {
  if (heldBack(self)) return;
  if (auto original = state().originalRegardless) original(self, selector);
}

// Saves what the class answers for the selector now (its own or inherited) and puts the
// replacement on the class itself, so that other classes keep their methods.
template <typename Imp>
void replace(ObjectClass* cls, const char* selector, Imp replacement, Imp& saved) {
  Method* method = instanceMethod(cls, selector);
  if (method == nullptr) return;
  saved = reinterpret_cast<Imp>(methodImplementation(method));
  const auto erased = reinterpret_cast<Implementation>(replacement);
  if (addMethod(cls, selector, erased, methodTypeEncoding(method))) return;
  setMethodImplementation(instanceMethod(cls, selector), erased);
}

Window* existingPanel() {
  const std::uint64_t serial = state().colorPanel;
  return serial != 0 ? app::liveWindow(serial) : nullptr;
}

}  // namespace
}  // namespace platform::sim

namespace platform::app {

using namespace platform::sim;

bool installColourOrderingHook(ColourOrderingHook hook) {
  ObjectClass* cls = colorPanelClass();
  if (cls == nullptr || hook == nullptr) return false;
  State& s = state();
  s.colourHook = hook;
  replace<OrderWindowImp>(cls, kOrderWindowRelativeTo, &orderWindowReplacement, s.originalOrderWindow);
  replace<OrderFrontImp>(cls, kOrderFront, &orderFrontReplacement, s.originalOrderFront);
  replace<OrderFrontImp>(cls, kMakeKeyAndOrderFront, &makeKeyReplacement, s.originalMakeKey);
  replace<OrderRegardlessImp>(cls, kOrderFrontRegardless, &regardlessReplacement, s.originalRegardless);
  return true;
}

bool colourPanelExists() { return existingPanel() != nullptr; }

bool isSharedColourPanel(const ColourPanel* panel) {
  const Window* shared = existingPanel();
  return shared != nullptr && reinterpret_cast<const ColourPanel*>(shared) == panel;
}

bool colourPanelVisible() {
  const Window* shared = existingPanel();
  return shared != nullptr && isVisible(shared);
}

void orderOutColourPanel() {
  if (Window* shared = existingPanel()) orderOut(shared, nullptr);
}

}  // namespace platform::app
