#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "config.h"
#include "emitter.h"
#include "file_stamp.h"
#include "json_io.h"
#include "overlay_view.h"
#include "platform/desktop/desktop.h"
#include "window_queries.h"

namespace picker {

enum class SendCancel { No, Yes };

// The view-picker's core: the capture state machine, the control channel, the overlay and the
// side channels, driven by the tick and the input handlers on the main loop.
class Picker {
 public:
  // The desktop bundle is copied; the services it names must outlive the picker.
  Picker(platform::desktop::Desktop desktop, PickerConfig config, LineSink sink);
  ~Picker();
  Picker(const Picker&) = delete;
  Picker& operator=(const Picker&) = delete;

  // Start-up: cursors, monitors, the first "status", the activation observer and the tick timer.
  void start();

  // The handlers, as the desktop calls them.
  void tick();
  // When the next tick is needed although nothing on the desktop changed: a deadline of the
  // capture or of a side channel, or at once while only looking can tell (the pointer coming to
  // rest on the render view). Nothing when only a change can matter.
  std::optional<double> nextTickDue();
  void globalKeyDown(const platform::desktop::KeyEvent& event);
  platform::desktop::KeyDisposition localKeyDown(const platform::desktop::KeyEvent& event);
  void globalRightMouseDown();
  void applicationActivated();
  void overlayMouseDown(Point inView);
  void overlayRightMouseDown();

  // Ends the request and the capture, whatever the state.
  void endCapture(std::string_view reason, SendCancel cancel);
  // Ends a waiting replace; true when one was waiting.
  bool cancelWaiting(std::string_view reason);

  // The overlay (overlay.cpp).
  void createPanel();
  void resizePanel(double width, double height);
  void hideOverlay();
  void updatePickerCursor();
  void drawOverlay(platform::desktop::Canvas& canvas, Rect bounds);
  std::vector<platform::desktop::CursorRect> overlayCursorRects(Rect bounds);
  void updateOverlayTrackingAreas();
  void overlayMouseExited();
  // The hint for the current state, or nothing when none is drawn.
  std::optional<std::string_view> hintText() const;

  // Side channels (side_channels.cpp).
  void noticeTiming();
  void noticeStep();
  void focusReturnStep();
  bool rendererUndo(const platform::desktop::KeyEvent& event);
  void diagnose(std::string_view check);

  std::optional<WindowRecord> renderWindow();
  bool unobstructed(Point topLeft) { return queries_.unobstructed(topLeft, target_); }

  // Read-only views for tests and the benchmark.
  bool requested() const { return requested_; }
  const std::optional<std::string>& capture() const { return capture_; }
  bool ready() const { return ready_; }
  bool replaceWaiting() const { return replaceWaiting_; }
  bool ownsCursor() const { return ownsCursor_; }
  const std::string& operationMode() const { return operationMode_; }
  platform::desktop::Panel* overlay() const { return panel_.get(); }
  platform::desktop::Panel* noticePanel() const { return noticePanel_.get(); }
  double clientHeight() const { return clientHeight_; }
  Rect targetRect() const { return targetRect_; }
  WindowQueries& queries() { return queries_; }

 private:
  void checkTrust();
  void installKeyMonitor();
  bool readControl();
  bool loadControl();
  void resumeStep();
  void requestStep();
  void beginCapture(const WindowRecord& window);
  void captureStep(const WindowRecord& window);
  void approvalStep();
  CaptureView captureView() const;
  double now() { return desktop_.clock.uptime(); }
  double wallNow() { return desktop_.clock.wallTime(); }

  platform::desktop::Desktop desktop_;
  const PickerConfig config_;
  Emitter emitter_;
  WindowQueries queries_;

  // Capture state.
  std::string operationMode_ = "pick";
  bool requested_ = false;
  double requestedAt_ = 0;
  std::optional<std::string> capture_;
  double captureStarted_ = 0;
  std::optional<WindowRecord> target_;
  Rect targetRect_;
  // target's client area at that moment: where the overlay lies and what clicks are measured in.
  Rect targetClient_;
  bool ready_ = false;
  bool earlyClick_ = false;
  Rect captureRenderRect_;
  double clientHeight_ = 0;
  bool replaceWaiting_ = false;
  std::optional<std::string> waitingCapture_;
  Json control_;  // null until the first usable control file
  // The version of the control file last read, and whether it was usable.
  std::optional<FileStamp> controlStamp_;
  bool controlUsable_ = false;
  std::optional<Json> lastResume_;
  double diagnosticDue_ = 0;
  std::optional<platform::desktop::WatchHandle> controlWatch_;
  std::unique_ptr<platform::desktop::ProcessWatch> hostWatch_;
  bool trusted_ = false;
  std::optional<platform::desktop::MonitorHandle> keyMonitor_;
  std::optional<platform::desktop::MonitorHandle> localKeyMonitor_;
  std::optional<platform::desktop::MonitorHandle> rightMouseMonitor_;
  std::optional<platform::desktop::TimerHandle> timer_;

  // Overlay state. The views are declared before their panels so that a panel never outlives the
  // view it draws.
  std::optional<platform::desktop::CursorHandle> pickerCursor_;
  std::optional<platform::desktop::CursorHandle> replaceCursor_;
  bool ownsCursor_ = false;
  std::unique_ptr<PickerView> view_;
  std::unique_ptr<platform::desktop::Panel> panel_;

  // Side-channel state.
  NoticeView noticeView_;
  std::unique_ptr<platform::desktop::Panel> noticePanel_;
  double noticeUntil_ = 0;
  std::optional<Json> lastNotice_;
  std::optional<Json> returnedFocus_;
  std::optional<Json> lastDiagnostic_;
};

}  // namespace picker
