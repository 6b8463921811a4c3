// The view-picker program: picks a material in the render view, or guides the user through the
// Accessibility permission.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "atspi_accessibility.h"
#include "backend.h"
#include "connection.h"
#include "command_line.h"
#include "config.h"
#include "desktop_settings.h"
#include "fixed_texts.h"
#include "guide_runner.h"
#include "hint_texts.h"
#include "json_io.h"
#include "picker.h"
#include "platform/process.h"
#include "text_layout.h"

namespace {

constexpr int kUsageOrConfigError = 2;
// The modes that need the window system end with this status when there is none to talk to.
constexpr int kNoWindowSystem = 3;
// Often enough that a switch to the renderer is followed before the user can press a key in it.
constexpr double kFollowFrontSeconds = 0.04;

// Said once at start: without a font that has their glyphs the hint and the guide show empty
// boxes, and nothing else would tell.
void warnWithoutFont() {
  for (const char* text : picker::fixedTexts()) {
    if (platform::x11::unknownGlyphCount(text, picker::kHintFontSize) == 0) continue;
    std::fputs("view-picker: no installed font has the glyphs of its texts; the hint and the guide show empty boxes "
               "(install a font with Chinese glyphs)\n",
               stderr);
    return;
  }
}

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
  warnWithoutFont();
  std::unique_ptr<platform::x11::X11Backend> x11 =
      platform::x11::X11Backend::open(nullptr, platform::x11::resourcesBesideExecutable());
  if (!x11) {
    std::fputs("view-picker: cannot open the X11 display\n", stderr);
    return kNoWindowSystem;
  }
  // The system-wide key and right-click monitors are XInput 2 raw events; without them the status
  // says there is no key monitor, and this line says why I and O will do nothing.
  if (x11->connection().xinputOpcode() < 0) {
    std::fputs("view-picker: the X server delivers no XInput 2 events; keys and right clicks outside the overlay "
               "cannot be watched\n",
               stderr);
  }
  // The render view is judged by its focused element on the accessibility bus. Without a bus (or
  // with accessibility switched off) the picker is untrusted: it says so in its first "status"
  // line, installs no system-wide key monitor and waits for trust to come.
  std::unique_ptr<platform::linux_desktop::AtspiAccessibility> accessibility =
      platform::linux_desktop::makeAtspiAccessibility();
  // The worker's news (trust, a focused element) wakes the loop like the X server's.
  int wakeUps = x11->mainLoop().addDescriptor(accessibility->wakeDescriptor(), [&] { accessibility->takeWakeUp(); });
  // A key press asks for the frontmost application's focused element at once and cannot wait for
  // the bus: keep that application's reading fresh in the background. The frontmost application
  // is kept from the server's events, so this costs nothing until one of them comes.
  x11->mainLoop().addChangeTimer(kFollowFrontSeconds, [&]() -> std::optional<double> {
    if (std::optional<pid_t> front = x11->workspace().frontmostPid()) accessibility->follow(*front);
    return std::nullopt;
  });
  std::unique_ptr<platform::desktop::SystemSettings> settings = platform::linux_desktop::makeDesktopSettings();
  picker::Picker picker(x11->desktop(*accessibility, *settings), std::move(*config), picker::standardOutputSink());
  picker.start();
  int status = x11->mainLoop().run();
  x11->mainLoop().removeDescriptor(wakeUps);
  return status;
}

int runGuide() {
  warnWithoutFont();
  return picker::guide::runPermissionGuide(applicationFolder(ownExecutable()));
}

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
