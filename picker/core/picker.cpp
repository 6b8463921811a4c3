/*
 * Connects the desktop's callbacks to the capture and the side channels. Start-up installs the
 * monitors, reports the status and sets a timer whose handler runs one tick and then returns when
 * the next is needed. A tick checks trust, the host and the control file in that order, and steps
 * the side channels and the capture only if the host lives and the control file could be read. A
 * key is offered to the side channels as an undo before the capture sees it.
 */
#include "picker.h"

#include "reasons.h"

namespace picker {

using platform::desktop::KeyDisposition;
using platform::desktop::KeyEvent;

namespace {

constexpr double kTickInterval = 0.04;

}  // namespace

// The parts read config_, not the moved-from parameter, so desktop_ and config_ must stay declared
// ahead of them.
Picker::Picker(platform::desktop::Desktop desktop, PickerConfig config, LineSink sink)
    : desktop_(desktop),
      config_(std::move(config)),
      emitter_(config_.nonce, desktop_.clock, std::move(sink)),
      queries_(desktop_, config_),
      control_(config_.control, config_.nonce),
      overlay_(desktop_.panels, desktop_.cursors, desktop_.pointer, capture_),
      capture_(desktop_, config_, emitter_, queries_, control_, overlay_),
      sideChannels_(desktop_, config_, emitter_, queries_, control_, capture_) {}

Picker::~Picker() {
  // The handlers hold this, so they are taken back before the parts are destroyed. A handle is
  // empty if start() never ran.
  if (timer_) desktop_.mainLoop.cancelTimer(*timer_);
  if (controlWatch_) desktop_.mainLoop.unwatchFile(*controlWatch_);
  for (auto handle : {keyMonitor_, localKeyMonitor_, rightMouseMonitor_}) {
    if (handle) desktop_.monitors.removeMonitor(*handle);
  }
  desktop_.workspace.observeApplicationActivated(nullptr);
}

void Picker::start() {
  overlay_.loadCursors();
  localKeyMonitor_ = desktop_.monitors.addLocalKeyDownMonitor([this](const KeyEvent& e) { return localKeyDown(e); });
  rightMouseMonitor_ = desktop_.monitors.addGlobalRightMouseDownMonitor([this] { globalRightMouseDown(); });
  // Recorded here because checkTrust() acts only on a change from trusted_.
  trusted_ = desktop_.accessibility.isTrusted();
  if (trusted_) installKeyMonitor();
  // Comes after the monitor's installation, since the status reports whether keyMonitor_ is set.
  emitStatus();
  sideChannels_.start();
  desktop_.workspace.observeApplicationActivated([this](pid_t) { applicationActivated(); });
  // The tick runs when something it reads may have changed, and when a deadline falls due.
  hostWatch_ = desktop_.processes.watch(config_.hostPid);
  controlWatch_ = desktop_.mainLoop.watchFile(config_.control);
  timer_ = desktop_.mainLoop.addChangeTimer(kTickInterval, [this] {
    tick();
    return nextTickDue();
  });
}

void Picker::installKeyMonitor() {
  keyMonitor_ = desktop_.monitors.addGlobalKeyDownMonitor([this](const KeyEvent& e) { globalKeyDown(e); });
}

void Picker::emitStatus() {
  emitter_.emit("status", Json{{"accessibility", trusted_}, {"keyboardMonitor", keyMonitor_.has_value()}});
}

void Picker::checkTrust() {
  bool trusted = desktop_.accessibility.isTrusted();
  if (trusted == trusted_) return;
  trusted_ = trusted;
  if (keyMonitor_) desktop_.monitors.removeMonitor(*keyMonitor_);
  keyMonitor_.reset();
  if (trusted) {
    installKeyMonitor();
  } else {
    // Ends the capture before the status goes out, so its closing lines precede the status.
    capture_.end(reason::kTrustLost, SendCancel::Yes);
  }
  emitStatus();
}

void Picker::tick() {
  // The trust is a reading the desktop keeps current, so it costs nothing to look at every tick:
  // a revoked permission ends a capture within one.
  checkTrust();
  sideChannels_.diagnoseWhenDue();
  // The watch tells an ended host from a new process that was given its id; signal 0 also
  // tells a host that can no longer be signalled.
  bool hostEnded = hostWatch_ && hostWatch_->ended();
  // Without a watch, the signal check alone decides.
  if (hostEnded || !desktop_.processes.canSignal(config_.hostPid)) {
    capture_.end(reason::kHostExited, SendCancel::No);
    desktop_.mainLoop.terminate(0);
    return;
  }
  if (!control_.refresh()) {
    capture_.end(reason::kControlUnavailable, SendCancel::Yes);
    // Neither part steps on a tick whose control file could not be read.
    return;
  }
  sideChannels_.step();
  capture_.step();
}

// The earlier of the two deadlines: 12.0 and 11.5 give 11.5, one alone is taken as it is, and none
// gives nothing.
std::optional<double> Picker::nextTickDue() {
  double current = now();
  std::optional<double> due = capture_.nextDue(current);
  std::optional<double> sideDue = sideChannels_.nextDue(current);
  if (sideDue && (!due || *sideDue < *due)) due = sideDue;
  return due;
}

void Picker::globalKeyDown(const KeyEvent& event) {
  sideChannels_.diagnose("key-state");
  // A key taken as an undo must not also reach the capture.
  if (sideChannels_.rendererUndo(event)) return;
  capture_.globalKeyDown(event);
}

KeyDisposition Picker::localKeyDown(const KeyEvent& event) {
  if (sideChannels_.rendererUndo(event)) return KeyDisposition::Swallow;
  return capture_.localKeyDown();
}

void Picker::globalRightMouseDown() { capture_.cancelWaiting(reason::kRightClickReplace); }

void Picker::applicationActivated() { capture_.applicationActivated(); }

void Picker::endCapture(std::string_view reason, SendCancel cancel) { capture_.end(reason, cancel); }

}  // namespace picker
