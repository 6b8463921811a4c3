#pragma once

// The host application's colour panel, as far as a guard that keeps it from coming on screen needs
// it. The panel belongs to the toolkit: nothing here creates one.
namespace platform::app {

// A colour panel of the host. Opaque: only the toolkit creates and destroys panels, and a pointer
// to one is valid only during the call that hands it over.
struct ColourPanel;

enum class Ordering { GoThrough, HoldBack };

// Asked each time a colour panel is about to be brought on screen (shown, presented, ordered in,
// made key); a held-back call does nothing and returns normally. Taking a panel off screen never
// asks.
using ColourOrderingHook = Ordering (*)(ColourPanel* panel);

// Puts the hook in front of the ordering entry points of the colour panel's class: the panel's
// own ordering keeps running behind it, and windows of other classes never reach it. Call once per
// process. False, with nothing installed, when the toolkit cannot give the class (no display).
bool installColourOrderingHook(ColourOrderingHook hook);

// Whether the host has a colour panel now; never creates one.
bool colourPanelExists();
// Whether `panel` is the host's shared colour panel, the one a guard keeps back.
bool isSharedColourPanel(const ColourPanel* panel);
// Whether the colour panel is on screen; false when there is none.
bool colourPanelVisible();
// Takes the colour panel off screen; nothing when there is none.
void orderOutColourPanel();

}  // namespace platform::app
