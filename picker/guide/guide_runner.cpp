/*
 * Puts GTK, the desktop's services, the guide window and the guide's logic together and runs the
 * main loop until the guide ends it; the loop's status becomes the result.
 */
#include "guide_runner.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <memory>

#include "gtk_guide_window.h"
#include "permission_guide.h"
#include "platform/desktop/session.h"

namespace picker::guide {

namespace {

constexpr int kNoDisplay = 3;

}  // namespace

int runPermissionGuide(const std::string& applicationPath) {
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fputs("view-picker: cannot open the display for the permission guide\n", stderr);
    return kNoDisplay;
  }
  std::unique_ptr<platform::desktop::Accessibility> accessibility = platform::desktop::makeAccessibility();
  std::unique_ptr<platform::desktop::SystemSettings> settings = platform::desktop::makeSystemSettings();
  std::unique_ptr<platform::desktop::MainLoop> loop = platform::desktop::makeToolkitMainLoop();
  GtkGuideWindow window;
  // Declared after the loop and the window so that it is destroyed first: its destructor may still
  // cancel a timer on the loop.
  PermissionGuide guide(*accessibility, *settings, *loop, window, applicationPath);
  window.onAction([&guide](GuideAction action) { guide.perform(action); });
  window.onClose([&guide] { return guide.windowShouldClose(); });
  guide.applicationDidFinishLaunching();
  return loop->run();
}

}  // namespace picker::guide
