#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "capture_link.h"
#include "config.h"
#include "control_file.h"
#include "emitter.h"
#include "overlay.h"
#include "platform/desktop/desktop.h"
#include "window_queries.h"

namespace picker {

// The capture state machine: a request started by I or O (or by a resume), its capture over the
// render view with the overlay, the plug-in's approval, the one click, every end with its reason,
// and the replace that waits after its click for the plug-in's resume.
class Capture : public CaptureLink, public OverlayListener {
 public:
  // Every reference must outlive the capture.
  Capture(platform::desktop::Desktop& desktop, const PickerConfig& config, Emitter& emitter, WindowQueries& queries,
          const ControlFile& control, Overlay& overlay);
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  // The tick's share, once the control file was read: a resume, the replace wait, then the request
  // and its capture (or, without a request, an overlay that must not stay up).
  void step();
  // The earliest deadline from now on, or now while only looking can tell (the pointer coming to
  // rest on the render view); nothing when only a change can matter.
  std::optional<double> nextDue(double now) const;

  // The key handlers, after the side channels had the key.
  void globalKeyDown(const platform::desktop::KeyEvent& event);
  platform::desktop::KeyDisposition localKeyDown();
  void applicationActivated();

  bool replaceWaiting() const { return replaceWaiting_; }

  // CaptureLink.
  bool requested() const override { return requested_; }
  bool capturing() const override { return capture_.has_value(); }
  CaptureMode mode() const override { return mode_; }
  std::optional<WindowRecord> renderWindow() override;
  void end(std::string_view reason, SendCancel cancel) override;
  bool cancelWaiting(std::string_view reason) override;

  // OverlayListener.
  void overlayMouseDown(Point inView) override;
  void overlayRightMouseDown() override;
  bool showsTarget(Point topLeft) override;

 private:
  void resumeStep();
  void requestStep();
  void beginCapture(const WindowRecord& window);
  void captureStep(const WindowRecord& window);
  void approvalStep();
  // Sets the overlay's frame; the height is the client height clicks are measured in.
  void resizeOverlay(double width, double height);
  // Hands the overlay the state it draws; after every change of it.
  void showState();
  double now() { return desktop_.clock.uptime(); }
  double wallNow() { return desktop_.clock.wallTime(); }

  platform::desktop::Desktop& desktop_;
  const PickerConfig& config_;
  Emitter& emitter_;
  WindowQueries& queries_;
  const ControlFile& control_;
  Overlay& overlay_;

  CaptureMode mode_ = CaptureMode::Pick;
  bool requested_ = false;
  double requestedAt_ = 0;
  std::optional<std::string> capture_;
  double captureStarted_ = 0;
  std::optional<WindowRecord> target_;
  Rect targetRect_;
  // The target's client area at that moment: where the overlay lies and what clicks are measured in.
  Rect targetClient_;
  bool ready_ = false;
  bool earlyClick_ = false;
  Rect captureRenderRect_;
  double clientHeight_ = 0;
  bool replaceWaiting_ = false;
  std::optional<std::string> waitingCapture_;
  std::optional<Json> lastResume_;
};

}  // namespace picker
