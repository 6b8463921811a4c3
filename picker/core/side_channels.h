#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "capture_link.h"
#include "config.h"
#include "control_file.h"
#include "emitter.h"
#include "notice_view.h"
#include "platform/desktop/desktop.h"
#include "window_queries.h"

namespace picker {

// The services beside the capture: the plug-in's notices near the pointer, the focus returned to
// the renderer, Command-Z in the render view turned into an "undo" for the plug-in, and the
// diagnostics the configuration may switch on.
class SideChannels {
 public:
  // Every reference must outlive the side channels.
  SideChannels(platform::desktop::Desktop& desktop, const PickerConfig& config, Emitter& emitter,
               WindowQueries& queries, const ControlFile& control, CaptureLink& capture);
  SideChannels(const SideChannels&) = delete;
  SideChannels& operator=(const SideChannels&) = delete;

  // At start: the first diagnostic falls due a second later.
  void start();
  // The tick's "guard-state" diagnostic, once a second.
  void diagnoseWhenDue();
  // The tick's share, once the control file was read: the shown notice's time, a new notice, a
  // focus return.
  void step();
  // Whether the key was taken as an undo; first in both key handlers.
  bool rendererUndo(const platform::desktop::KeyEvent& event);
  // Sends a "diagnostic" for the check when the picture changed; nothing unless switched on.
  void diagnose(std::string_view check);
  // The earliest deadline from now on: the shown notice's end, the next diagnostic.
  std::optional<double> nextDue(double now);

 private:
  void noticeTiming();
  void noticeStep();
  void focusReturnStep();
  double now() { return desktop_.clock.uptime(); }
  double wallNow() { return desktop_.clock.wallTime(); }

  platform::desktop::Desktop& desktop_;
  const PickerConfig& config_;
  Emitter& emitter_;
  WindowQueries& queries_;
  const ControlFile& control_;
  CaptureLink& capture_;

  // The view is declared before its panel so that the panel never outlives the view it draws.
  NoticeView noticeView_;
  std::unique_ptr<platform::desktop::Panel> noticePanel_;
  double noticeUntil_ = 0;
  std::optional<Json> lastNotice_;
  std::optional<Json> returnedFocus_;
  std::optional<Json> lastDiagnostic_;
  double diagnosticDue_ = 0;
};

}  // namespace picker
