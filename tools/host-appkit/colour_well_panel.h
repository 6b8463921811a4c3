#pragma once

#import <AppKit/AppKit.h>

#include <nlohmann/json.hpp>

#include "x_windows.h"

// The panel's content as the plug-in's dialog has it, the AppKit way: a colour well where the
// page's colour input stands, whose click brings up the shared NSColorPanel as a user's click does.
namespace host_appkit {

class ColourWellPanel {
 public:
  // Fills the panel window.
  ColourWellPanel(NSWindow* panel, XWindows& x);
  ~ColourWellPanel();
  ColourWellPanel(const ColourWellPanel&) = delete;
  ColourWellPanel& operator=(const ColourWellPanel&) = delete;

  // "web": the well's colour and where the well is on the screen.
  nlohmann::json report() const;
  // "colour_dialogs": the shared colour panel, if the process has one (it is never created here),
  // with the screen point of a colour to choose while it is up.
  nlohmann::json colourDialogs() const;

 private:
  NSWindow* panel_;  // retained
  NSColorWell* well_;  // retained
  XWindows& x_;
};

}  // namespace host_appkit
