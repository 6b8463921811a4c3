#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/accessibility.h"

namespace platform::atspi {

// Error codes of the focused-element answer. The picker was designed against an accessibility
// interface with these numbers; keeping them lets its diagnostics read the same on every desktop.
inline constexpr int kErrorApiDisabled = -25211;  // the bus is not reachable or not enabled
inline constexpr int kErrorCannotComplete = -25204;  // no answer in time, or the bus failed
inline constexpr int kErrorNoValue = -25212;  // the application has no focused element

// The name one AT-SPI role stands for: one of the five viewport roles ("AXWindow", "AXGroup",
// "AXLayoutArea", "AXImage", "AXScrollArea"), a text role, or "AXUnknown".
std::string roleName(std::uint32_t atspiRole);

// The focused element as the picker sees it, from its AT-SPI role and state words (the "au" of
// GetState: bit n of word n / 32 is state n). An editable element carries the subrole
// "AXContentEditable", whatever its role, so that focus in any text field counts as out of the
// viewport.
desktop::FocusedElement focusedFrom(std::uint32_t atspiRole, const std::vector<std::uint32_t>& stateWords);

// An answer that is only an error.
desktop::FocusedElement focusError(int code);

// What "trusted" means on Linux, where no per-program permission exists: the session bus gave the
// accessibility bus's address, we reached that bus, and the desktop has accessibility switched on
// (either of the two switches that toolkits obey).
struct TrustProbe {
  std::optional<std::string> accessibilityBusAddress;  // nothing when the session bus did not answer
  bool accessibilityBusConnected = false;
  bool isEnabled = false;
  bool screenReaderEnabled = false;
};
bool trustedFrom(const TrustProbe& probe);

}  // namespace platform::atspi
