#pragma once

#include <string>

namespace picker {

enum class LaunchMode { Guide, PermissionStatus, Picker, Invalid };

struct CommandLine {
  LaunchMode mode = LaunchMode::Invalid;
  std::string configPath;  // picker mode only
};

// The argument count decides first, then the first argument compared exactly.
CommandLine parseCommandLine(int argc, const char* const* argv);

// The one line of "--permission-status" (without its line feed).
std::string permissionStatusLine(bool trusted, const std::string& applicationPath, const std::string& executablePath);

}  // namespace picker
