#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/desktop/system_settings.h"

namespace platform::settings {

// Where the Linux desktop settings and file manager are found.
struct DesktopSettingsEnvironment {
  // The session bus (for the file manager's ShowItems); nothing when there is none.
  std::optional<std::string> sessionAddress;
  // The PATH searched for the settings programs and xdg-open.
  std::string searchPath;
  // XDG_CURRENT_DESKTOP: which desktop's settings to try first.
  std::string currentDesktop;
};

// The desktop's accessibility settings and file manager. Programs it starts are not its
// children for long: each is started through an intermediate process that is reaped at once.
std::unique_ptr<desktop::SystemSettings> makeDesktopSettings(DesktopSettingsEnvironment environment);
// The same for this process's environment.
std::unique_ptr<desktop::SystemSettings> makeDesktopSettings();

}  // namespace platform::settings
