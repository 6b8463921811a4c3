#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/desktop/accessibility.h"

namespace platform::linux_desktop {

// How long the caller may be held up by the accessibility bus, and how often the trust state is
// re-read in the background.
struct AtspiBounds {
  // The first trust answer waits at most this long for the bus (later ones never wait).
  double startupSeconds = 2.0;
  // A focused-element query gives up after this long; the picker asks again on its next tick.
  double querySeconds = 0.005;
  double trustPollSeconds = 0.25;
};

// The accessibility interface over AT-SPI. All bus traffic runs on a thread of its own, so a bus
// that is absent, hung or slow never holds the caller longer than the bounds above.
// sessionAddress: the session bus to use; nothing means no bus (never trusted).
std::unique_ptr<desktop::Accessibility> makeAtspiAccessibility(std::optional<std::string> sessionAddress,
                                                               AtspiBounds bounds = {});
// The same on this desktop's session bus.
std::unique_ptr<desktop::Accessibility> makeAtspiAccessibility();

}  // namespace platform::linux_desktop
