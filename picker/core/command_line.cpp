/*
 * Turns the program's arguments into a launch mode and builds the JSON line that reports the
 * permission status.
 */
#include "command_line.h"

#include <string_view>

#include "json_io.h"

namespace picker {

CommandLine parseCommandLine(int argc, const char* const* argv) {
  if (argc == 1) return CommandLine{LaunchMode::Guide, {}};
  // A null argument reads as empty text, which matches no option.
  std::string_view first = argv[1] ? std::string_view(argv[1]) : std::string_view();
  if (argc == 2 && first == "--permissions") return CommandLine{LaunchMode::Guide, {}};
  if (argc == 2 && first == "--permission-status") return CommandLine{LaunchMode::PermissionStatus, {}};
  if (argc == 3 && first == "--config" && argv[2]) return CommandLine{LaunchMode::Picker, argv[2]};
  return CommandLine{LaunchMode::Invalid, {}};
}

std::string permissionStatusLine(bool trusted, const std::string& applicationPath, const std::string& executablePath) {
  // accessibility is written as the number 1 or 0, while the last two members are booleans that
  // stay false whatever the arguments.
  Json line{{"schema", 1},
            {"accessibility", trusted ? 1 : 0},
            {"applicationPath", applicationPath},
            {"executablePath", executablePath},
            {"eventMonitorStarted", false},
            {"modelAccess", false}};
  return compactJson(line);
}

}  // namespace picker
