/*
 * Turns the desktop's trust state into the window's status and hint. Launching builds the window,
 * checks once, presents it and starts a repeating timer; the timer and the refresh button both
 * come back to refresh(). finish(), reached from its button or the close button, stops the timer
 * and ends the loop with status 0.
 */
#include "permission_guide.h"

namespace picker::guide {

namespace {

constexpr double kRecheckSeconds = 2.0;

}  // namespace

PermissionGuide::PermissionGuide(platform::desktop::Accessibility& accessibility,
                                 platform::desktop::SystemSettings& settings, platform::desktop::MainLoop& loop,
                                 GuideWindow& window, std::string applicationPath)
    : accessibility_(accessibility),
      settings_(settings),
      loop_(loop),
      window_(window),
      applicationPath_(std::move(applicationPath)) {}

PermissionGuide::~PermissionGuide() {
  // The timer's callback captures this, so it must not outlive the guide. After finish() the
  // handle is empty and nothing is cancelled twice.
  if (timer_) loop_.cancelTimer(*timer_);
}

void PermissionGuide::applicationDidFinishLaunching() {
  window_.build(applicationPath_);
  // The first check replaces "checking" before the window is seen.
  refresh();
  window_.present();
  timer_ = loop_.addRepeatingTimer(kRecheckSeconds, [this] { refresh(); });
}

void PermissionGuide::refresh() {
  bool trusted = accessibility_.isTrusted();
  if (trusted) {
    window_.setStatus(kStatusHeld, StatusColour{StatusColour::Kind::Custom, kGrantedGreen});
    window_.setHint(kHintHeld);
    return;
  }
  window_.setStatus(kStatusMissing, StatusColour{StatusColour::Kind::SecondaryLabel, {}});
  window_.setHint(kHintMissing);
}

void PermissionGuide::openSettings() {
  // Success leaves the hint as it is; the failure text lasts until the next refresh().
  if (!settings_.openAccessibilitySettings()) window_.setHint(kHintSettingsFailed);
}

void PermissionGuide::reveal() { settings_.revealInFileViewer(applicationPath_); }

void PermissionGuide::finish() {
  if (timer_) loop_.cancelTimer(*timer_);
  timer_.reset();
  loop_.terminate(0);
}

bool PermissionGuide::windowShouldClose() {
  finish();
  return true;
}

void PermissionGuide::perform(GuideAction action) {
  switch (action) {
    case GuideAction::OpenSettings:
      openSettings();
      return;
    case GuideAction::Reveal:
      reveal();
      return;
    case GuideAction::Refresh:
      refresh();
      return;
    case GuideAction::Finish:
      finish();
      return;
    case GuideAction::None:
      return;
  }
}

}  // namespace picker::guide
