#pragma once

#include <cstdint>

#include "platform/app/colour_panel.h"

// The guard's process-wide state and the ordering hook it puts on the colour panel's class.
namespace swatchward {

struct GuardState {
  bool installed = false;  // the ordering hook is in place
  double deadline = 0;  // uptime seconds; the guard is active while the uptime is below it
  bool brushActive = false;  // held open regardless of the deadline
  std::int64_t blocked = 0;  // never reset
};

GuardState& guardState();

bool guardActive();

// Whether an ordering-in of `receiver` is held back; counts the ones that are.
bool suppress(platform::app::ColourPanel* receiver);

// Puts the ordering hook on the colour panel class, once per process.
void installOrderingHook();

}  // namespace swatchward
