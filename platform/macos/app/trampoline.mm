#import "trampoline.h"

#include "host.h"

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
