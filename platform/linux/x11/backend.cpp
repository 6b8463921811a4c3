/*
 * Opens the X connection, builds the window-system services around it and hands them out together
 * as one Desktop. A failed connection gives null before any service is built. Two simple
 * implementations at the end cover accessibility and settings for callers that do not use the
 * desktop's own.
 */
#include "backend.h"

#include <X11/Xlib.h>

namespace platform::x11 {

std::unique_ptr<X11Backend> X11Backend::open(const char* displayName, std::string resourceFolder) {
  std::unique_ptr<Connection> connection = Connection::open(displayName);
  if (!connection) return nullptr;
  // The constructor is private, so make_unique cannot call it.
  return std::unique_ptr<X11Backend>(new X11Backend(std::move(connection), std::move(resourceFolder)));
}

// Members are built in the order the header declares them, and some take earlier ones: the
// workspace needs the window list, the process table the main loop, the panels the cursors and
// monitors. Moving a declaration could hand out a reference to something not yet built.
X11Backend::X11Backend(std::unique_ptr<Connection> connection, std::string resourceFolder)
    : connection_(std::move(connection)),
      mainLoop_(*connection_),
      windowList_(*connection_),
      displays_(*connection_),
      workspace_(*connection_, windowList_),
      pointer_(*connection_),
      processes_(mainLoop_),
      monitors_(*connection_),
      cursors_(*connection_, std::move(resourceFolder)),
      panels_(*connection_, cursors_, monitors_) {}

desktop::Desktop X11Backend::desktop(desktop::Accessibility& accessibility, desktop::SystemSettings& settings) {
  return desktop::Desktop{windowList_, displays_, workspace_, pointer_, processes_, accessibility,
                          monitors_,   mainLoop_, clock_,     cursors_, panels_,    settings};
}

void X11Backend::readAhead(const std::vector<std::string_view>& texts, double fontSize) {
  // The results of these three reads are dropped; the calls are made for what the services keep
  // from them.
  connection_->mainDisplayInRoot();
  windowList_.windows(desktop::WindowListScope::All);
  workspace_.frontmostPid();
  panels_.drawAhead(texts, fontSize);
}

namespace {

class FocusAccessibility : public desktop::Accessibility {
 public:
  explicit FocusAccessibility(X11Backend& backend) : backend_(backend) {}
  bool isTrusted() override { return true; }
  desktop::FocusedElement focusedElement(pid_t pid) override {
    desktop::FocusedElement element;
    Window focus = None;
    int revert = 0;
    XGetInputFocus(backend_.connection().display(), &focus, &revert);
    // None and PointerRoot are special values and not windows with an owner, so the default
    // element is returned.
    if (focus == None || focus == PointerRoot) return element;
    // Focus in another process's window also gives the default element, so the answer concerns the
    // requested pid alone.
    if (backend_.windowList().ownerPid(focus) != pid) return element;
    element.hasElement = true;
    element.role = "AXWindow";
    return element;
  }

 private:
  // Held by reference: the backend must outlive this object.
  X11Backend& backend_;
};

class NoSystemSettings : public desktop::SystemSettings {
 public:
  bool openAccessibilitySettings() override { return false; }
  bool revealInFileViewer(const std::string&) override { return false; }
};

}  // namespace

std::unique_ptr<desktop::Accessibility> makeX11FocusAccessibility(X11Backend& backend) {
  return std::make_unique<FocusAccessibility>(backend);
}

std::unique_ptr<desktop::SystemSettings> makeNoSystemSettings() { return std::make_unique<NoSystemSettings>(); }

}  // namespace platform::x11
