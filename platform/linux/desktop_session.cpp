#include "platform/desktop/session.h"

#include <optional>
#include <utility>

#include "atspi_accessibility.h"
#include "backend.h"
#include "desktop_settings.h"
#include "gtk_main_loop.h"

namespace platform::desktop {

namespace {

// Often enough that a switch to the renderer is followed before the user can press a key in it.
constexpr double kFollowFrontSeconds = 0.04;

// X11 for the window system, AT-SPI for the focused element, the desktop's own settings. The render
// view is judged by its focused element on the accessibility bus; without a bus (or with
// accessibility switched off) the program is untrusted and waits for trust to come.
class LinuxDesktopSession final : public DesktopSession {
 public:
  explicit LinuxDesktopSession(std::unique_ptr<x11::X11Backend> x11)
      : x11_(std::move(x11)), accessibility_(atspi::makeAtspiAccessibility()) {
    // The worker's news (trust, a focused element) wakes the loop like the X server's.
    wakeUps_ = x11_->mainLoop().addDescriptor(accessibility_->wakeDescriptor(), [this] { accessibility_->takeWakeUp(); });
    // A key press asks for the frontmost application's focused element at once and cannot wait for
    // the bus: keep that application's reading fresh in the background. The frontmost application
    // is kept from the server's events, so this costs nothing until one of them comes.
    x11_->mainLoop().addChangeTimer(kFollowFrontSeconds, [this]() -> std::optional<double> {
      if (std::optional<pid_t> front = x11_->workspace().frontmostPid()) accessibility_->follow(*front);
      return std::nullopt;
    });
    settings_ = settings::makeDesktopSettings();
  }
  ~LinuxDesktopSession() override { x11_->mainLoop().removeDescriptor(wakeUps_); }
  LinuxDesktopSession(const LinuxDesktopSession&) = delete;
  LinuxDesktopSession& operator=(const LinuxDesktopSession&) = delete;

  Desktop desktop() override { return x11_->desktop(*accessibility_, *settings_); }
  ProgramLoop& mainLoop() override { return x11_->mainLoop(); }
  // The system-wide key and right-click monitors are XInput 2 raw events.
  bool watchesInputEverywhere() const override { return x11_->connection().xinputOpcode() >= 0; }
  void readAhead(const std::vector<std::string_view>& texts, double fontSize) override {
    x11_->readAhead(texts, fontSize);
  }

 private:
  // Declared in the order they go up; they go down the other way, the connection last.
  std::unique_ptr<x11::X11Backend> x11_;
  std::unique_ptr<atspi::AtspiAccessibility> accessibility_;
  std::unique_ptr<SystemSettings> settings_;
  int wakeUps_ = 0;
};

}  // namespace

std::unique_ptr<DesktopSession> openDesktopSession(std::string resourceFolder) {
  std::unique_ptr<x11::X11Backend> backend = x11::X11Backend::open(nullptr, std::move(resourceFolder));
  if (!backend) return nullptr;
  return std::make_unique<LinuxDesktopSession>(std::move(backend));
}

// Linux has no per-program permission: trusted means the desktop's accessibility bus is reachable
// and switched on.
std::unique_ptr<Accessibility> makeAccessibility() { return atspi::makeAtspiAccessibility(); }

std::unique_ptr<SystemSettings> makeSystemSettings() { return settings::makeDesktopSettings(); }

// The permission guide is a GTK window.
std::unique_ptr<MainLoop> makeToolkitMainLoop() { return std::make_unique<gtk::GtkMainLoop>(); }

}  // namespace platform::desktop
