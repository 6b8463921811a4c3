#pragma once

#include <string>

namespace platform::desktop {

// The desktop's settings and file viewer, as the permission guide sends the user there.
class SystemSettings {
 public:
  virtual ~SystemSettings() = default;
  // Opens the settings page where the user grants the accessibility permission. False when
  // nothing could open it.
  virtual bool openAccessibilitySettings() = 0;
  // Shows the path selected in the desktop's file viewer. False when no viewer could be asked.
  virtual bool revealInFileViewer(const std::string& path) = 0;
};

}  // namespace platform::desktop
