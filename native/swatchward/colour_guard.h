#pragma once

#include <cstdint>

#include "platform/app/object_runtime.h"

// The guard's process-wide state and the ordering methods it puts on the colour panel's class.
namespace swatchward {

struct GuardState {
  bool installed = false;
  double deadline = 0;  // uptime seconds; the guard is active while the uptime is below it
  bool brushActive = false;  // held open regardless of the deadline
  std::int64_t blocked = 0;  // never reset
  platform::app::OrderWindowImp originalOrderWindow = nullptr;
  platform::app::OrderFrontImp originalOrderFront = nullptr;
  platform::app::OrderFrontImp originalMakeKey = nullptr;
  platform::app::OrderRegardlessImp originalRegardless = nullptr;
};

GuardState& guardState();

bool guardActive();

// Whether an ordering call on `receiver` is swallowed; counts the ones that are.
bool suppress(platform::app::Window* receiver);

// Puts the four replacements on the colour panel class, once per process.
void installReplacements();

}  // namespace swatchward
