#pragma once

#include <string_view>

#include "platform/app/window.h"

// The object runtime's method tables, as far as replacing a window method needs them: classes
// with a superclass chain, each holding its own methods by selector.
namespace platform::app {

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
using OrderWindowImp = void (*)(Window* self, const char* selector, long mode, std::int64_t relativeTo);
using OrderFrontImp = void (*)(Window* self, const char* selector, void* sender);
using OrderRegardlessImp = void (*)(Window* self, const char* selector);

ObjectClass* classNamed(std::string_view name);  // null when there is no such class
ObjectClass* superclass(const ObjectClass* cls);
ObjectClass* classOf(const Window* window);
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
void orderWindow(Window* window, long mode, std::int64_t relativeTo);

}  // namespace platform::app
