#include "local_notifications.h"

#import <Foundation/Foundation.h>

#include <objc/runtime.h>

namespace host_appkit {
namespace {

// The distributed centre's primitives, each of which would connect to the server first.
void post(id, SEL, NSString*, NSString*, NSDictionary*, BOOL) {}
void observe(id, SEL, id, SEL, NSString*, NSString*, NSNotificationSuspensionBehavior) {}
void forget(id, SEL, id, NSString*, NSString*) {}
void suspend(id, SEL, BOOL) {}

// Any function pointer passes through void (*)() to IMP, as the runtime calls it by its own
// signature.
template <typename Function>
void replace(Class kind, SEL selector, Function* implementation) {
  Method method = class_getInstanceMethod(kind, selector);
  if (method != nullptr) {
    method_setImplementation(method, reinterpret_cast<IMP>(reinterpret_cast<void (*)()>(implementation)));
  }
}

}  // namespace

void keepNotificationsLocal() {
  Class kind = [NSDistributedNotificationCenter class];
  replace(kind, @selector(postNotificationName:object:userInfo:deliverImmediately:), &post);
  replace(kind, @selector(addObserver:selector:name:object:suspensionBehavior:), &observe);
  replace(kind, @selector(removeObserver:name:object:), &forget);
  replace(kind, @selector(setSuspended:), &suspend);
}

}  // namespace host_appkit
