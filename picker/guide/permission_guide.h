#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "guide_layout.h"
#include "platform/desktop/desktop.h"

namespace picker::guide {

// The colour of the status line: the guide's green, or the desktop's secondary label colour.
struct StatusColour {
  enum class Kind { Custom, SecondaryLabel };
  Kind kind = Kind::SecondaryLabel;
  platform::desktop::Colour colour;
  bool operator==(const StatusColour&) const = default;
};

inline constexpr platform::desktop::Colour kGrantedGreen{0.12, 0.43, 0.34, 1.0};

// The guide window as the guide changes it; the toolkit's window implements it.
class GuideWindow {
 public:
  virtual ~GuideWindow() = default;
  // Builds the window from kGuideLayout with the application path in its label.
  virtual void build(const std::string& applicationPath) = 0;
  virtual void setStatus(std::string_view text, StatusColour colour) = 0;
  virtual void setHint(std::string_view text) = 0;
  // Centres it, makes it key and front, and activates the application ignoring the others.
  virtual void present() = 0;
};

// The permission guide: reads the trust state every 2 seconds and on request, and sends the user
// to the settings and to the program's folder. It never asks for or changes a permission.
class PermissionGuide {
 public:
  PermissionGuide(platform::desktop::Accessibility& accessibility, platform::desktop::SystemSettings& settings,
                  platform::desktop::MainLoop& loop, GuideWindow& window, std::string applicationPath);
  ~PermissionGuide();
  PermissionGuide(const PermissionGuide&) = delete;
  PermissionGuide& operator=(const PermissionGuide&) = delete;

  void applicationDidFinishLaunching();
  void refresh();
  void openSettings();
  void reveal();
  void finish();
  // The close button: ends the guide like "完成 / 稍后配置".
  bool windowShouldClose();
  // The button's action, as the window forwards it.
  void perform(GuideAction action);

 private:
  platform::desktop::Accessibility& accessibility_;
  platform::desktop::SystemSettings& settings_;
  platform::desktop::MainLoop& loop_;
  GuideWindow& window_;
  std::string applicationPath_;
  std::optional<platform::desktop::TimerHandle> timer_;
};

}  // namespace picker::guide
