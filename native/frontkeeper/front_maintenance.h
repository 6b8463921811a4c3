#pragma once

// Applying the policy to the bound panel and keeping it in front.
namespace frontkeeper {

// Writes the policy's level and hide setting to the panel, each only when it differs.
void applyLevel();
// The maintenance pass: applies the level and brings the panel forward when it is covered.
void maintainFront();
// Starts or stops the 0.2-second guard timer to match the state.
void updateGuard();

// The export bodies.
int raisePanel();
int frontState();
int setPinnedDirectly(int pinned);

}  // namespace frontkeeper
