#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop/accessibility.h"
#include "platform/desktop/desktop.h"
#include "platform/desktop/main_loop.h"
#include "platform/desktop/system_settings.h"

namespace platform::desktop {

// This system's desktop as a program with windows of its own (the view-picker) opens it: the
// connection to the window system and every service over it, the accessibility service (its
// news wakes the loop, and the frontmost application is kept followed so that a key press finds a
// fresh reading) and the desktop's settings. The connection closes when the session goes, and the
// program's windows, grabs and cursor with it: a program that must outlive them drops the session
// first.
class DesktopSession {
 public:
  virtual ~DesktopSession() = default;

  // The services, handed to the picker's core in one piece; the same objects for the session's life.
  virtual Desktop desktop() = 0;
  // The loop the desktop's services run on (desktop().mainLoop), with its writable descriptors.
  virtual ProgramLoop& mainLoop() = 0;
  // False when the window system delivers no system-wide input events: the monitors of keys and
  // clicks outside the program's own windows can then not start.
  virtual bool watchesInputEverywhere() const = 0;
  // Does now what the first key press and the first panel would otherwise wait on: reads the main
  // display, every window and the frontmost application (kept current from then on) and draws the
  // texts the panels will show at that size.
  virtual void readAhead(const std::vector<std::string_view>& texts, double fontSize) = 0;
};

// The session on the desktop the environment names; nothing when there is none to talk to.
// resourceFolder: where the program's cursor images are.
std::unique_ptr<DesktopSession> openDesktopSession(std::string resourceFolder);

// What a program of this desktop gets without a session: the accessibility service (its trust
// alone tells whether the program may watch keys), the desktop's settings and file viewer, and
// the main loop of a program whose windows are the desktop toolkit's (the permission guide's),
// which the caller has initialised.
std::unique_ptr<Accessibility> makeAccessibility();
std::unique_ptr<SystemSettings> makeSystemSettings();
std::unique_ptr<MainLoop> makeToolkitMainLoop();

}  // namespace platform::desktop
