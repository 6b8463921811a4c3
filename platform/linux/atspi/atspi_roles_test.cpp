/*
 * Checks the pure mapping from AT-SPI numbers to the picker's answers, on values built in memory,
 * with no bus or window involved. Role numbers go through roleName, roles with state words through
 * focusedFrom, and hand-filled probes through trustedFrom. Each test walks a table of its own and
 * shares no state with the others, so a new mapping is covered by adding a row.
 */
#include "atspi_roles.h"

#include <atspi/atspi-constants.h>
#include <gtest/gtest.h>

namespace platform::atspi {
namespace {

// Packs states the way focusedFrom unpacks them. ATSPI_STATE_EDITABLE is 7, so it sets 1 << 7 =
// 128 in word 0. Two words hold states 0 to 63; a larger one would write past the vector.
std::vector<std::uint32_t> statesOf(std::initializer_list<AtspiStateType> states) {
  std::vector<std::uint32_t> words(2, 0);
  for (AtspiStateType s : states) words[s / 32] |= 1u << (s % 32);
  return words;
}

TEST(AtspiRoles, ViewportLikeRolesMapOntoTheFiveViewportRoles) {
  const std::pair<AtspiRole, const char*> cases[] = {
      {ATSPI_ROLE_FRAME, "AXWindow"},          {ATSPI_ROLE_WINDOW, "AXWindow"},
      {ATSPI_ROLE_PANEL, "AXGroup"},           {ATSPI_ROLE_FILLER, "AXGroup"},
      {ATSPI_ROLE_GROUPING, "AXGroup"},        {ATSPI_ROLE_CANVAS, "AXLayoutArea"},
      {ATSPI_ROLE_DRAWING_AREA, "AXLayoutArea"}, {ATSPI_ROLE_IMAGE, "AXImage"},
      {ATSPI_ROLE_SCROLL_PANE, "AXScrollArea"}, {ATSPI_ROLE_VIEWPORT, "AXScrollArea"},
      {ATSPI_ROLE_ENTRY, "AXTextField"},       {ATSPI_ROLE_TEXT, "AXTextField"},
      {ATSPI_ROLE_PUSH_BUTTON, "AXButton"},    {ATSPI_ROLE_MENU_ITEM, "AXUnknown"},
  };
  for (const auto& [role, name] : cases) EXPECT_EQ(roleName(role), name) << role;
  // A number that is no role at all gets the same fallback name as the real but unlisted menu item
  // above.
  EXPECT_EQ(roleName(100000), "AXUnknown");
}

TEST(AtspiRoles, AnEditableElementCarriesTheEditableSubroleWhateverItsRole) {
  struct Case {
    AtspiRole role;
    std::vector<std::uint32_t> states;
    bool editable;
  };
  const Case cases[] = {
      {ATSPI_ROLE_ENTRY, statesOf({ATSPI_STATE_FOCUSED, ATSPI_STATE_EDITABLE}), true},
      {ATSPI_ROLE_DRAWING_AREA, statesOf({ATSPI_STATE_FOCUSED, ATSPI_STATE_EDITABLE}), true},
      {ATSPI_ROLE_DRAWING_AREA, statesOf({ATSPI_STATE_FOCUSED, ATSPI_STATE_FOCUSABLE}), false},
      // A read-only entry is not a place where typing goes.
      {ATSPI_ROLE_ENTRY, statesOf({ATSPI_STATE_FOCUSED}), false},
      // A state word list shorter than expected reads as "no such state".
      {ATSPI_ROLE_PANEL, {}, false},
  };
  for (const Case& c : cases) {
    desktop::FocusedElement e = focusedFrom(c.role, c.states);
    EXPECT_EQ(e.error, 0);
    EXPECT_TRUE(e.hasElement);
    EXPECT_EQ(e.role, roleName(c.role));
    EXPECT_EQ(e.subrole.has_value(), c.editable) << c.role;
    if (c.editable) {
      EXPECT_EQ(*e.subrole, "AXContentEditable");
    }
  }
  // The editable bit is bit 7 of the first word; the same bit of the second word is another state.
  EXPECT_FALSE(focusedFrom(ATSPI_ROLE_PANEL, {0, 1u << ATSPI_STATE_EDITABLE}).subrole.has_value());
}

TEST(AtspiRoles, TrustNeedsTheBusReachedAndOneOfTheTwoSwitchesOn) {
  struct Case {
    TrustProbe probe;
    bool trusted;
  };
  // Probe fields in order: address, bus connected, isEnabled, screenReaderEnabled. The third row
  // shows that an address alone is not enough, the fourth that a reached bus with both switches
  // off is not either.
  const Case cases[] = {
      {{std::nullopt, false, true, true}, false},
      {{std::string(), false, true, false}, false},
      {{std::string("unix:path=/a"), false, true, false}, false},
      {{std::string("unix:path=/a"), true, false, false}, false},
      {{std::string("unix:path=/a"), true, true, false}, true},
      {{std::string("unix:path=/a"), true, false, true}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(trustedFrom(c.probe), c.trusted);
  EXPECT_EQ(focusError(kErrorNoValue).hasElement, false);
  EXPECT_EQ(focusError(kErrorNoValue).error, kErrorNoValue);
}

}  // namespace
}  // namespace platform::atspi
