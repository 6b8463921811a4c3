#pragma once

#include <cstdint>
#include <string_view>

#include "platform/app/window.h"

// The simulated application's object runtime: classes with a superclass chain, each holding its
// own methods by selector. Every ordering call of a simulated window is sent through its class, as
// on the system the libraries were designed for, so that the colour panel's ordering hook
// (colour_panel.cpp) can be put on one class by method replacement, and tests can shape classes.
namespace platform::sim {

struct ObjectClass;
struct Method;

// An implementation as stored in a method table; call it through the type of its selector below.
using Implementation = void (*)();

// The ordering calls' selectors and the types of their implementations. `mode` of
// orderWindow:relativeTo: is one of kOrderOut, kOrderAbove, kOrderBelow.
inline constexpr const char* kOrderWindowRelativeTo = "orderWindow:relativeTo:";
inline constexpr const char* kOrderFront = "orderFront:";
inline constexpr const char* kMakeKeyAndOrderFront = "makeKeyAndOrderFront:";
inline constexpr const char* kOrderFrontRegardless = "orderFrontRegardless";
inline constexpr long kOrderOut = 0;
inline constexpr long kOrderAbove = 1;
inline constexpr long kOrderBelow = -1;
using OrderWindowImp = void (*)(app::Window* self, const char* selector, long mode, std::int64_t relativeTo);
using OrderFrontImp = void (*)(app::Window* self, const char* selector, void* sender);
using OrderRegardlessImp = void (*)(app::Window* self, const char* selector);

ObjectClass* classNamed(std::string_view name);  // null when there is no such class
ObjectClass* superclass(const ObjectClass* cls);
ObjectClass* classOf(const app::Window* window);
// The method the class answers for the selector, its own or the nearest inherited one; null when
// neither it nor a superclass has one.
Method* instanceMethod(const ObjectClass* cls, std::string_view selector);
Implementation methodImplementation(const Method* method);
const char* methodTypeEncoding(const Method* method);
// Adds a method to the class itself. Fails (false) when the class already has its own method for
// the selector; an inherited one does not count.
bool addMethod(ObjectClass* cls, std::string_view selector, Implementation implementation, const char* types);
// Replaces the implementation of an existing method and returns the previous one.
Implementation setMethodImplementation(Method* method, Implementation implementation);

// Sends orderWindow:relativeTo: to the window through its class.
void orderWindow(app::Window* window, long mode, std::int64_t relativeTo);

// The class of the colour panel ("ColorPanel").
ObjectClass* colorPanelClass();
// The application's one shared colour panel, created (ordered out) when it does not exist yet.
app::Window* sharedColorPanel();

}  // namespace platform::sim
