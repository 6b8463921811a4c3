#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/desktop/accessibility.h"

namespace platform::atspi {

// How long the caller may be held up by the accessibility bus, and how often the trust state is
// re-read in the background.
struct AtspiBounds {
  // The first trust answer waits at most this long for the bus (later ones never wait).
  double startupSeconds = 2.0;
  // A focused-element query gives up after this long; the picker asks again on its next tick.
  double querySeconds = 0.005;
  // The picker asks for trust once a second; reading it more often only costs bus traffic.
  double trustPollSeconds = 1.0;
  // A followed application's focused element is re-read this often in the background, and an
  // answer this young stands in for one that did not come within querySeconds.
  double refreshSeconds = 0.5;
  double freshSeconds = 1.0;
  // How long an application stays followed after it was last asked about.
  double followSeconds = 2.0;
};

// The accessibility interface over AT-SPI. All bus traffic runs on a thread of its own, so a bus
// that is absent, hung or slow never holds the caller longer than the bounds above.
class AtspiAccessibility : public desktop::Accessibility {
 public:
  // Keeps the focused element of pid fresh in the background until another application is
  // named, so that the first question about it, often a key press, is answered from a recent
  // reading instead of timing out. Never waits.
  virtual void follow(pid_t pid) = 0;
  // Readable when the trust or a reading changed, for a main loop to wake on; takeWakeUp
  // empties it.
  virtual int wakeDescriptor() const = 0;
  virtual void takeWakeUp() = 0;
};

// sessionAddress: the session bus to use; nothing means no bus (never trusted).
std::unique_ptr<AtspiAccessibility> makeAtspiAccessibility(std::optional<std::string> sessionAddress,
                                                               AtspiBounds bounds = {});
// The same on this desktop's session bus.
std::unique_ptr<AtspiAccessibility> makeAtspiAccessibility();

}  // namespace platform::atspi
