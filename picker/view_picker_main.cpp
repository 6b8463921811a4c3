// The view-picker program: picks a material in the render view, or guides the user through the
// Accessibility permission.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.h"
#include "config.h"
#include "fixed_texts.h"
#include "guide_runner.h"
#include "hint_texts.h"
#include "json_io.h"
#include "line_output.h"
#include "picker.h"
#include "platform/desktop/fonts.h"
#include "platform/desktop/session.h"
#include "platform/process.h"

namespace {

constexpr int kUsageOrConfigError = 2;
// The modes that need the window system end with this status when there is none to talk to.
constexpr int kNoWindowSystem = 3;
// The picker ends with this status when nobody reads its events any more.
constexpr int kReaderGone = 4;
// What the plug-in has not taken when the picker ends gets this long, and no longer: the end must
// not wait on a plug-in that hangs.
constexpr double kLastFlushSeconds = 0.25;

// Said once at start: without a font that has their glyphs the hint and the guide show empty
// boxes, and nothing else would tell.
void warnWithoutFont() {
  for (const char* text : picker::fixedTexts()) {
    if (platform::desktop::unknownGlyphCount(text, picker::kHintFontSize) == 0) continue;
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

// The cursor images, in the folder "resources" inside the application folder.
std::string resourceFolder() {
  std::optional<std::string> executable = platform::executablePath(::getpid());
  if (!executable) return "";
  return (std::filesystem::path(*executable).parent_path() / "resources").string();
}

bool accessibilityTrusted() { return platform::desktop::makeAccessibility()->isTrusted(); }

int printPermissionStatus() {
  std::string executable = ownExecutable();
  std::string line = picker::permissionStatusLine(accessibilityTrusted(), applicationFolder(executable), executable);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

// The event stream on the main loop: the lines the plug-in has not taken yet are written whenever
// its pipe has room again. A plug-in that closed its end, or that lets the queue reach its bound,
// no longer hears the picker, and a capture that nobody hears only stands in the user's way: the
// picker then ends, its windows with it.
class EventStream {
 public:
  EventStream(picker::LineOutput& output, platform::desktop::ProgramLoop& loop) : output_(output), loop_(loop) {}
  ~EventStream() { unwatch(); }
  EventStream(const EventStream&) = delete;
  EventStream& operator=(const EventStream&) = delete;

  picker::LineSink sink() {
    return [this](std::string_view line) {
      output_.push(line);
      follow();
    };
  }

 private:
  void follow() {
    if (output_.end() != picker::LineOutput::End::None) {
      unwatch();
      if (!ended_) end();
      return;
    }
    if (output_.waiting() > 0 && !watch_) {
      watch_ = loop_.addWritableDescriptor(output_.descriptor(), [this] {
        output_.flush();
        follow();
      });
    }
    if (output_.waiting() == 0) unwatch();
  }

  void unwatch() {
    if (watch_) loop_.removeDescriptor(*watch_);
    watch_.reset();
  }

  void end() {
    ended_ = true;
    std::fputs(output_.end() == picker::LineOutput::End::ReaderStalled
                   ? "view-picker: the plug-in has left too many events unread; ending\n"
                   : "view-picker: nobody reads the events any more; ending\n",
               stderr);
    loop_.terminate(kReaderGone);
  }

  picker::LineOutput& output_;
  platform::desktop::ProgramLoop& loop_;
  std::optional<int> watch_;
  bool ended_ = false;
};

// Picker mode on the desktop until the host has gone (0), the events' reader has gone (4) or the
// window system has gone; the picker's windows go with the session when this returns.
int runPickerOnDesktop(picker::PickerConfig config, picker::LineOutput& output) {
  std::unique_ptr<platform::desktop::DesktopSession> session =
      platform::desktop::openDesktopSession(resourceFolder());
  if (!session) {
    std::fputs("view-picker: cannot open the X11 display\n", stderr);
    return kNoWindowSystem;
  }
  // Without system-wide input events the status says there is no key monitor, and this line says
  // why I and O will do nothing.
  if (!session->watchesInputEverywhere()) {
    std::fputs("view-picker: the X server delivers no XInput 2 events; keys and right clicks outside the overlay "
               "cannot be watched\n",
               stderr);
  }
  // Untrusted (no accessibility bus, or accessibility switched off), the picker says so in its
  // first "status" line, installs no system-wide key monitor and waits for trust to come.
  EventStream events(output, session->mainLoop());
  picker::Picker picker(session->desktop(), std::move(config), events.sink());
  picker.start();
  session->readAhead(std::vector<std::string_view>(picker::kHintTexts.begin(), picker::kHintTexts.end()),
                     picker::kHintFontSize);
  return session->mainLoop().run();
}

int runPicker(const std::string& configPath) {
  std::optional<std::string> text = picker::readBoundedFile(configPath);
  std::optional<picker::PickerConfig> config = text ? picker::parseConfig(*text) : std::nullopt;
  if (!config) return kUsageOrConfigError;
  warnWithoutFont();
  picker::LineOutput output(STDOUT_FILENO);
  int status = runPickerOnDesktop(std::move(*config), output);
  output.drain(kLastFlushSeconds);
  return status;
}

int runGuide() {
  warnWithoutFont();
  return picker::guide::runPermissionGuide(applicationFolder(ownExecutable()));
}

}  // namespace

int main(int argc, char** argv) {
  // A write to a closed output fails instead of killing the picker, which then ends in order.
  ::signal(SIGPIPE, SIG_IGN);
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
