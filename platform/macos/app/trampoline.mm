#import "trampoline.h"

#include "host.h"

namespace platform::appkit {

void runGuarded(void (*call)(const void* context), const void* context) {
  @try {
    try {
      call(context);
    } catch (...) {
    }
  } @catch (id) {
  }
}

}  // namespace platform::appkit

@implementation TaviskTrampoline

- (id)initWithCall:(TaviskCall)call context:(void*)context {
  self = [super init];
  if (self != nil) {
    call_ = call;
    context_ = context;
  }
  return self;
}

- (void)fire:(id)argument {
  TaviskCall call = call_;
  void* context = context_;
  if (call == nullptr) return;
  [self retain];
  platform::appkit::guarded([&] { call(context, argument); });
  [self release];
}

@end
