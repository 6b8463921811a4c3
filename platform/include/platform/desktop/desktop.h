#pragma once

#include "platform/desktop/accessibility.h"
#include "platform/desktop/clock.h"
#include "platform/desktop/cursors.h"
#include "platform/desktop/displays.h"
#include "platform/desktop/event_monitors.h"
#include "platform/desktop/main_loop.h"
#include "platform/desktop/panels.h"
#include "platform/desktop/pointer.h"
#include "platform/desktop/process_table.h"
#include "platform/desktop/system_settings.h"
#include "platform/desktop/window_list.h"
#include "platform/desktop/workspace.h"

namespace platform::desktop {

// Everything the view-picker asks of the desktop, gathered so that a backend (simulated or real)
// is handed over in one piece. Each member may be a different object.
struct Desktop {
  WindowList& windowList;
  Displays& displays;
  Workspace& workspace;
  Pointer& pointer;
  ProcessTable& processes;
  Accessibility& accessibility;
  EventMonitors& monitors;
  MainLoop& mainLoop;
  Clock& clock;
  Cursors& cursors;
  Panels& panels;
  SystemSettings& settings;
};

}  // namespace platform::desktop
