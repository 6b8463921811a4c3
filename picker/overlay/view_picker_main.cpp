// The view-picker program: picks a material in the render view, or guides the user through the
// Accessibility permission.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "atspi_accessibility.h"
#include "command_line.h"
#include "config.h"
#include "guide_runner.h"
#include "json_io.h"
#include "platform/process.h"

namespace {

constexpr int kUsageOrConfigError = 2;
// The modes that need the window system end with this status until its backend is built.
constexpr int kNoWindowSystem = 3;

std::string ownExecutable() { return platform::executablePath(::getpid()).value_or(""); }

// The program is installed in a folder of its own with its resources beside it; that folder
// stands for the application bundle.
std::string applicationFolder(const std::string& executable) {
  if (executable.empty()) return "";
  return std::filesystem::path(executable).parent_path().string();
}

// Linux has no per-program permission: trusted means the desktop's accessibility bus is reachable
// and switched on.
bool accessibilityTrusted() { return platform::linux_desktop::makeAtspiAccessibility()->isTrusted(); }

int printPermissionStatus() {
  std::string executable = ownExecutable();
  std::string line = picker::permissionStatusLine(accessibilityTrusted(), applicationFolder(executable), executable);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

int runPicker(const std::string& configPath) {
  std::optional<std::string> text = picker::readBoundedFile(configPath);
  std::optional<picker::PickerConfig> config = text ? picker::parseConfig(*text) : std::nullopt;
  if (!config) return kUsageOrConfigError;
  std::fputs("view-picker: picker mode needs the X11 desktop backend, which this build does not have yet\n", stderr);
  return kNoWindowSystem;
}

int runGuide() { return picker::guide::runPermissionGuide(applicationFolder(ownExecutable())); }

}  // namespace

int main(int argc, char** argv) {
  picker::CommandLine commandLine = picker::parseCommandLine(argc, argv);
  switch (commandLine.mode) {
    case picker::LaunchMode::Guide:
      return runGuide();
    case picker::LaunchMode::PermissionStatus:
      return printPermissionStatus();
    case picker::LaunchMode::Picker:
      return runPicker(commandLine.configPath);
    case picker::LaunchMode::Invalid:
      break;
  }
  return kUsageOrConfigError;
}
