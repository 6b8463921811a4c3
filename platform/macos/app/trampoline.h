#pragma once

#import <Foundation/Foundation.h>

// The one target of every callback AppKit makes into the library: observers, timers, deferred
// calls. Several libraries built from this code may live in one host (the pinning library, its
// lighting build, the colour guard), and the object runtime keeps only one class of a name; so the
// class carries no behaviour of its own beyond calling the function its creator gave it, with the
// creator's context, and its layout is frozen.
typedef void (*TaviskCall)(void* context, id argument);

@interface TaviskTrampoline : NSObject {
 @public
  TaviskCall call_;
  void* context_;
}
- (id)initWithCall:(TaviskCall)call context:(void*)context;
// The selector every registration names. The trampoline lives through its own call (a callback may
// remove its own registration), and no exception of any kind leaves it.
- (void)fire:(id)argument;
@end
