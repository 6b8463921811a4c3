#include "guide_runner.h"

#include <gtk/gtk.h>

#include <cstdio>

#include "atspi_accessibility.h"
#include "desktop_settings.h"
#include "gtk_guide_window.h"
#include "gtk_main_loop.h"
#include "permission_guide.h"

namespace picker::guide {

namespace {

constexpr int kNoDisplay = 3;

}  // namespace

int runPermissionGuide(const std::string& applicationPath) {
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fputs("view-picker: cannot open the display for the permission guide\n", stderr);
    return kNoDisplay;
  }
  std::unique_ptr<platform::desktop::Accessibility> accessibility = platform::linux_desktop::makeAtspiAccessibility();
  std::unique_ptr<platform::desktop::SystemSettings> settings = platform::linux_desktop::makeDesktopSettings();
  platform::gtk::GtkMainLoop loop;
  GtkGuideWindow window;
  PermissionGuide guide(*accessibility, *settings, loop, window, applicationPath);
  window.onAction([&guide](GuideAction action) { guide.perform(action); });
  window.onClose([&guide] { return guide.windowShouldClose(); });
  guide.applicationDidFinishLaunching();
  return loop.run();
}

}  // namespace picker::guide
