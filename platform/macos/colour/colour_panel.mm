// The host's colour panel on AppKit: the shared NSColorPanel. The guard's hook goes in front of the
// four methods that bring a window on screen, replaced on NSColorPanel itself, so that windows of
// other classes never reach it; the implementation in force before runs every call that goes
// through, with the same arguments.
#include "platform/app/colour_panel.h"

#import <AppKit/AppKit.h>
#include <objc/runtime.h>

#include <cstddef>
#include <iterator>

#include "platform/app/application.h"

namespace platform::app {
namespace {

ColourOrderingHook orderingHook = nullptr;

IMP originalOrderWindow = nullptr;
IMP originalOrderFront = nullptr;
IMP originalMakeKey = nullptr;
IMP originalRegardless = nullptr;

// IMP is never a method's real signature (variadic on the GNU runtime, void(void) on Apple's), so
// implementations are cast through void (*)(), the one cast between function types that no
// compiler warns about.
template <typename To, typename From>
To functionCast(From function) {
  return reinterpret_cast<To>(reinterpret_cast<void (*)()>(function));
}

NSColorPanel* existingSharedPanel() {
  // sharedColorPanel creates the panel when there is none: only ask once it exists.
  return [NSColorPanel sharedColorPanelExists] ? [NSColorPanel sharedColorPanel] : nil;
}

// Runs inside AppKit's own ordering call, deep in the host's frames: nothing may escape from the
// hook, and a hook that fails lets the call go through as if there were no guard.
Ordering ask(id receiver) noexcept {
  Ordering answer = Ordering::GoThrough;
  @try {
    try {
      answer = orderingHook(reinterpret_cast<ColourPanel*>(receiver));
    } catch (...) {
      answer = Ordering::GoThrough;
    }
  } @catch (id caught) {
    (void)caught;
    answer = Ordering::GoThrough;
  }
  return answer;
}

// The saved implementations run outside the catch: what AppKit's own ordering raises reaches the
// caller as it would without the guard.
void guardedOrderWindow(id receiver, SEL command, NSWindowOrderingMode mode, NSInteger relativeTo) {
  // Taking the panel off screen is never held back, nor asked about.
  if (mode != NSWindowOut && ask(receiver) == Ordering::HoldBack) return;
  functionCast<void (*)(id, SEL, NSWindowOrderingMode, NSInteger)>(originalOrderWindow)(
      receiver, command, mode, relativeTo);
}

void guardedOrderFront(id receiver, SEL command, id sender) {
  if (ask(receiver) == Ordering::HoldBack) return;
  functionCast<void (*)(id, SEL, id)>(originalOrderFront)(receiver, command, sender);
}

void guardedMakeKeyAndOrderFront(id receiver, SEL command, id sender) {
  if (ask(receiver) == Ordering::HoldBack) return;
  functionCast<void (*)(id, SEL, id)>(originalMakeKey)(receiver, command, sender);
}

void guardedOrderFrontRegardless(id receiver, SEL command) {
  if (ask(receiver) == Ordering::HoldBack) return;
  functionCast<void (*)(id, SEL)>(originalRegardless)(receiver, command);
}

struct Replacement {
  const char* selector;
  IMP replacement;
  IMP* original;
};

// In this order: the replacements go in one after the other, each after the one before is in place.
const Replacement replacements[] = {
    {"orderWindow:relativeTo:", functionCast<IMP>(&guardedOrderWindow), &originalOrderWindow},
    {"orderFront:", functionCast<IMP>(&guardedOrderFront), &originalOrderFront},
    {"makeKeyAndOrderFront:", functionCast<IMP>(&guardedMakeKeyAndOrderFront), &originalMakeKey},
    {"orderFrontRegardless", functionCast<IMP>(&guardedOrderFrontRegardless), &originalRegardless},
};

// The application exists only once it has connected to its window server; a screen says that the
// connection works.
bool applicationOnDisplay() {
  if (NSApp == nil) return false;
  NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
  const bool screens = [[NSScreen screens] count] > 0;
  [pool release];
  return screens;
}

}  // namespace

bool installColourOrderingHook(ColourOrderingHook hook) {
  if (hook == nullptr || !isMainThread() || !applicationOnDisplay()) return false;
  // Replacing twice would save the replacement as the original and loop: later calls only change
  // the hook.
  if (orderingHook != nullptr) {
    orderingHook = hook;
    return true;
  }
  Class panelClass = [NSColorPanel class];
  Method found[std::size(replacements)] = {};
  for (std::size_t i = 0; i < std::size(replacements); ++i) {
    // The class's own method or the one it inherits from NSPanel or NSWindow.
    found[i] = class_getInstanceMethod(panelClass, sel_registerName(replacements[i].selector));
    // All four or none: a class without one of them is not the panel this hook knows.
    if (found[i] == nullptr) return false;
  }
  orderingHook = hook;
  for (std::size_t i = 0; i < std::size(replacements); ++i) {
    const Replacement& r = replacements[i];
    *r.original = method_getImplementation(found[i]);
    // On the panel's class itself, so that an inherited method stays as it is for other windows;
    // where the class has its own method the addition fails and that method takes the replacement.
    if (!class_addMethod(panelClass, sel_registerName(r.selector), r.replacement, method_getTypeEncoding(found[i]))) {
      method_setImplementation(found[i], r.replacement);
    }
  }
  return true;
}

bool colourPanelExists() { return [NSColorPanel sharedColorPanelExists]; }

bool isSharedColourPanel(const ColourPanel* panel) {
  if (panel == nullptr) return false;
  NSColorPanel* shared = existingSharedPanel();
  return shared != nil && static_cast<const void*>(panel) == static_cast<const void*>(shared);
}

bool colourPanelVisible() {
  NSColorPanel* shared = existingSharedPanel();
  return shared != nil && [shared isVisible];
}

void orderOutColourPanel() { [existingSharedPanel() orderOut:nil]; }

}  // namespace platform::app
