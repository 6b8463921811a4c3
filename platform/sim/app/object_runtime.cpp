/*
 * Models classes as method tables linked to their superclasses, and gives the simulated windows
 * their ordering behaviour through them. A call looks its selector up from the window's class
 * upwards and runs the implementation found, so a replacement put on one class takes effect there
 * and leaves its superclass alone. The base implementations change the window's stamp, order and
 * key state, then report through noteWrite.
 */
#include "sim_object_runtime.h"

#include "platform/app/application.h"
#include "sim_state.h"

namespace platform::sim {

ObjectClass* classNamed(std::string_view name) {
  auto& classes = state().classes;
  auto it = classes.find(name);
  return it != classes.end() ? it->second.get() : nullptr;
}

ObjectClass* superclass(const ObjectClass* cls) { return cls->superclass; }

ObjectClass* classOf(const app::Window* window) { return window->cls; }

Method* instanceMethod(const ObjectClass* cls, std::string_view selector) {
  // The nearest class wins, so an entry on ColorPanel hides the one it inherits from Window.
  for (; cls != nullptr; cls = cls->superclass) {
    auto it = cls->methods.find(selector);
    if (it != cls->methods.end()) return it->second.get();
  }
  return nullptr;
}

Implementation methodImplementation(const Method* method) { return method->implementation; }

const char* methodTypeEncoding(const Method* method) { return method->types.c_str(); }

bool addMethod(ObjectClass* cls, std::string_view selector, Implementation implementation, const char* types) {
  // Looks at the class's own table only: an inherited method does not count, which lets a subclass
  // override it. False leaves the existing entry as it was.
  if (cls->methods.contains(selector)) return false;
  auto method = std::make_unique<Method>();
  method->selector = std::string(selector);
  method->implementation = implementation;
  method->types = types ? types : "";
  cls->methods.emplace(method->selector, std::move(method));
  return true;
}

Implementation setMethodImplementation(Method* method, Implementation implementation) {
  Implementation previous = method->implementation;
  // Changes the entry in place, so each class that inherits this method gets the new
  // implementation too.
  method->implementation = implementation;
  return previous;
}

void orderWindow(app::Window* window, long mode, std::int64_t relativeTo) {
  // Looked up at each call rather than bound once, so that a hook installed later is honoured. The
  // window's class must have or inherit the selector, as the result is used unchecked.
  Method* method = instanceMethod(classOf(window), kOrderWindowRelativeTo);
  reinterpret_cast<OrderWindowImp>(methodImplementation(method))(window, kOrderWindowRelativeTo, mode, relativeTo);
}

ObjectClass* colorPanelClass() { return classNamed("ColorPanel"); }

Window* sharedColorPanel() {
  if (app::colourPanelExists()) return app::liveWindow(state().colorPanel);
  WindowSpec spec;
  spec.title = "Colors";
  spec.level = 3;
  spec.className = "ColorPanel";
  // Asking for the shared panel makes it but does not show it.
  spec.orderedIn = false;
  Window* panel = createWindow(spec);
  state().colorPanel = panel->serial;
  return panel;
}

namespace {

using app::Window;

void bringToFront(Window* window, Write kind, bool uncover) {
  window->orderedIn = true;
  window->stamp = ++state().frontStamp;
  if (uncover) window->covered = false;
  noteWrite(window, kind);
}

void baseOrderWindow(Window* self, const char*, long mode, std::int64_t) {
  auto& s = state();
  // The mode picks the end of the stack and the relative window is ignored: kOrderBelow puts the
  // window behind the others of its level, not just behind one.
  if (mode == kOrderOut) {
    self->orderedIn = false;
    if (s.key == self->serial) s.key = 0;
    noteWrite(self, Write::OrderOut);
    return;
  }
  self->orderedIn = true;
  self->stamp = mode == kOrderBelow ? --s.backStamp : ++s.frontStamp;
  noteWrite(self, Write::OrderFront);
}

// An inactive application's ordinary ordering stays behind the active application's windows.
void baseOrderFront(Window* self, const char*, void*) { bringToFront(self, Write::OrderFront, state().active); }

void baseMakeKeyAndOrderFront(Window* self, const char*, void*) {
  // The write is noted before the window becomes key, so a write hook runs ahead of makeKey.
  bringToFront(self, Write::MakeKeyAndOrderFront, state().active);
  app::makeKey(self);
}

void baseOrderFrontRegardless(Window* self, const char*) { bringToFront(self, Write::OrderFrontRegardless, true); }

template <typename F>
Implementation erase(F f) {
  // The erased pointer must be cast back to its exact function type before it is called, as
  // orderWindow does.
  return reinterpret_cast<Implementation>(f);
}

}  // namespace

void installWindowClasses(State& s) {
  (void)s;
  // Superclasses come first, because makeClass resolves the name at once.
  makeClass("Window", "");
  makeClass("Panel", "Window");
  makeClass("ColorPanel", "Panel");
  ObjectClass* base = classNamed("Window");
  addMethod(base, kOrderWindowRelativeTo, erase(&baseOrderWindow), "v@:qq");
  addMethod(base, kOrderFront, erase(&baseOrderFront), "v@:@");
  addMethod(base, kMakeKeyAndOrderFront, erase(&baseMakeKeyAndOrderFront), "v@:@");
  addMethod(base, kOrderFrontRegardless, erase(&baseOrderFrontRegardless), "v@:");
}

}  // namespace platform::sim
