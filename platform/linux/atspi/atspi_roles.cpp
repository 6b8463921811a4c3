#include "atspi_roles.h"

#include <atspi/atspi-constants.h>

#include <array>

namespace platform::atspi {

namespace {

struct RoleEntry {
  AtspiRole role;
  const char* name;
};

// The one table from AT-SPI roles to the names the picker reads. The first five names are the
// viewport roles: a renderer's view shows up on Linux as its frame or window, a plain panel, a
// canvas or drawing area, an image, or a scrolled view. Text roles are named so that diagnostics
// say where the focus is; they are never viewport roles.
constexpr std::array kRoleTable{
    RoleEntry{ATSPI_ROLE_FRAME, "AXWindow"},
    RoleEntry{ATSPI_ROLE_WINDOW, "AXWindow"},
    RoleEntry{ATSPI_ROLE_PANEL, "AXGroup"},
    RoleEntry{ATSPI_ROLE_FILLER, "AXGroup"},
    RoleEntry{ATSPI_ROLE_GROUPING, "AXGroup"},
    RoleEntry{ATSPI_ROLE_CANVAS, "AXLayoutArea"},
    RoleEntry{ATSPI_ROLE_DRAWING_AREA, "AXLayoutArea"},
    RoleEntry{ATSPI_ROLE_IMAGE, "AXImage"},
    RoleEntry{ATSPI_ROLE_SCROLL_PANE, "AXScrollArea"},
    RoleEntry{ATSPI_ROLE_VIEWPORT, "AXScrollArea"},
    RoleEntry{ATSPI_ROLE_ENTRY, "AXTextField"},
    RoleEntry{ATSPI_ROLE_PASSWORD_TEXT, "AXTextField"},
    RoleEntry{ATSPI_ROLE_TEXT, "AXTextField"},
    RoleEntry{ATSPI_ROLE_PARAGRAPH, "AXTextArea"},
    RoleEntry{ATSPI_ROLE_DOCUMENT_FRAME, "AXWebArea"},
    RoleEntry{ATSPI_ROLE_PUSH_BUTTON, "AXButton"},
};

constexpr const char* kEditableSubrole = "AXContentEditable";

bool hasState(const std::vector<std::uint32_t>& words, AtspiStateType state) {
  std::size_t bit = static_cast<std::size_t>(state);
  std::size_t word = bit / 32;
  if (word >= words.size()) return false;
  return (words[word] >> (bit % 32)) & 1u;
}

}  // namespace

std::string roleName(std::uint32_t atspiRole) {
  for (const RoleEntry& entry : kRoleTable) {
    if (static_cast<std::uint32_t>(entry.role) == atspiRole) return entry.name;
  }
  return "AXUnknown";
}

desktop::FocusedElement focusedFrom(std::uint32_t atspiRole, const std::vector<std::uint32_t>& stateWords) {
  desktop::FocusedElement element;
  element.hasElement = true;
  element.role = roleName(atspiRole);
  if (hasState(stateWords, ATSPI_STATE_EDITABLE)) element.subrole = kEditableSubrole;
  return element;
}

desktop::FocusedElement focusError(int code) {
  desktop::FocusedElement element;
  element.error = code;
  return element;
}

bool trustedFrom(const TrustProbe& probe) {
  if (!probe.accessibilityBusAddress || probe.accessibilityBusAddress->empty()) return false;
  if (!probe.accessibilityBusConnected) return false;
  return probe.isEnabled || probe.screenReaderEnabled;
}

}  // namespace platform::atspi
