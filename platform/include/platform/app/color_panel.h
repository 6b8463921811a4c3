#pragma once

#include "platform/app/object_runtime.h"
#include "platform/app/window.h"

// The application's one shared colour panel, created on first use of sharedColorPanel().
namespace platform::app {

// Whether the shared panel has been created; never creates it.
bool sharedColorPanelExists();
// The shared panel, created when it does not exist yet.
Window* sharedColorPanel();
// The class of the colour panel, whose methods a guard may replace.
ObjectClass* colorPanelClass();

}  // namespace platform::app
