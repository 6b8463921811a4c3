#include "picker.h"

#include <algorithm>
#include <cmath>

#include "platform/uuid.h"
#include "reasons.h"

namespace picker {

using platform::desktop::KeyDisposition;
using platform::desktop::KeyEvent;
using platform::desktop::Modifier;
using platform::desktop::MouseEvents;

namespace {

constexpr double kTickInterval = 0.04;
constexpr double kDiagnosticInterval = 1;
constexpr double kNoWindowGrace = 1.5;
constexpr double kArmedWait = 3;
constexpr double kCaptureLimit = 40;
constexpr double kClientWidthSlack = 1;
constexpr double kClientHeightSlack = 80;

bool anyModifier(Modifier modifiers) {
  return (modifiers & (Modifier::Shift | Modifier::Control | Modifier::Option | Modifier::Command)) != Modifier::None;
}

std::string lowerAscii(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered;
}

}  // namespace

Picker::Picker(platform::desktop::Desktop desktop, PickerConfig config, LineSink sink)
    : desktop_(desktop),
      config_(std::move(config)),
      emitter_(config_.nonce, desktop_.clock, std::move(sink)),
      queries_(desktop_, config_) {}

Picker::~Picker() {
  if (timer_) desktop_.mainLoop.cancelTimer(*timer_);
  if (controlWatch_) desktop_.mainLoop.unwatchFile(*controlWatch_);
  for (auto handle : {keyMonitor_, localKeyMonitor_, rightMouseMonitor_}) {
    if (handle) desktop_.monitors.removeMonitor(*handle);
  }
  desktop_.workspace.observeApplicationActivated(nullptr);
  panel_.reset();
  noticePanel_.reset();
}

void Picker::start() {
  constexpr double kCursorSize = 24;
  constexpr Point kHotSpot{3, 21};
  pickerCursor_ = desktop_.cursors.load("eyedropper", kCursorSize, kHotSpot);
  replaceCursor_ = desktop_.cursors.load("paint_bucket_blue", kCursorSize, kHotSpot);
  localKeyMonitor_ = desktop_.monitors.addLocalKeyDownMonitor([this](const KeyEvent& e) { return localKeyDown(e); });
  rightMouseMonitor_ = desktop_.monitors.addGlobalRightMouseDownMonitor([this] { globalRightMouseDown(); });
  trusted_ = desktop_.accessibility.isTrusted();
  if (trusted_) installKeyMonitor();
  emitter_.emit("status", Json{{"accessibility", trusted_}, {"keyboardMonitor", keyMonitor_.has_value()}});
  diagnosticDue_ = now() + kDiagnosticInterval;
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

CaptureView Picker::captureView() const {
  return CaptureView{requested_, capture_.has_value(), &target_, targetRect_};
}

std::optional<WindowRecord> Picker::renderWindow() { return queries_.renderWindow(captureView()); }

void Picker::checkTrust() {
  bool trusted = desktop_.accessibility.isTrusted();
  if (trusted == trusted_) return;
  trusted_ = trusted;
  if (keyMonitor_) desktop_.monitors.removeMonitor(*keyMonitor_);
  keyMonitor_.reset();
  if (trusted) {
    installKeyMonitor();
  } else {
    endCapture(reason::kTrustLost, SendCancel::Yes);
  }
  emitter_.emit("status", Json{{"accessibility", trusted_}, {"keyboardMonitor", keyMonitor_.has_value()}});
}

bool Picker::readControl() {
  // A control file is parsed again only when it may have changed: parsing a large one 25 times a
  // second was most of an idle picker's cost.
  std::optional<FileStamp> stamp = fileStamp(config_.control);
  if (stamp && controlStamp_ && stamp->settled && stamp->sameVersion(*controlStamp_)) return controlUsable_;
  controlStamp_ = stamp;
  controlUsable_ = loadControl();
  return controlUsable_;
}

bool Picker::loadControl() {
  std::optional<std::string> text = readBoundedFile(config_.control);
  if (!text) return false;
  std::optional<Json> parsed = parseJson(*text);
  if (!parsed || !parsed->is_object()) return false;
  const Json* nonce = member(*parsed, "nonce");
  if (!nonce || !nonce->is_string() || nonce->get_ref<const std::string&>() != config_.nonce) return false;
  control_ = std::move(*parsed);
  return true;
}

void Picker::tick() {
  // The trust is a reading the desktop keeps current, so it costs nothing to look at every tick:
  // a revoked permission ends a capture within one.
  checkTrust();
  if (config_.diagnostics && now() >= diagnosticDue_) {
    diagnosticDue_ = now() + kDiagnosticInterval;
    diagnose("guard-state");
  }
  // The watch tells an ended host from a new process that was given its id; signal 0 also
  // tells a host that can no longer be signalled.
  bool hostEnded = hostWatch_ && hostWatch_->ended();
  if (hostEnded || !desktop_.processes.canSignal(config_.hostPid)) {
    endCapture(reason::kHostExited, SendCancel::No);
    desktop_.mainLoop.terminate(0);
    return;
  }
  if (!readControl()) {
    endCapture(reason::kControlUnavailable, SendCancel::Yes);
    return;
  }
  noticeTiming();
  noticeStep();
  focusReturnStep();
  resumeStep();
  if (replaceWaiting_ && !renderWindow()) cancelWaiting(reason::kApplicationSwitched);
  if (requested_) {
    requestStep();
    return;
  }
  if (!panel_ || panel_->isVisible() || panel_->mouseEvents() == MouseEvents::Taken) hideOverlay();
}

std::optional<double> Picker::nextTickDue() {
  double current = now();
  std::optional<double> due;
  // Deadlines already passed have ended what they bound; one met exactly is looked at again.
  auto before = [&](double deadline) {
    if (deadline >= current && (!due || deadline < *due)) due = deadline;
  };
  // The pointer over another application's window, and the grace for a missing render window,
  // are seen only by looking at every tick.
  if (requested_ && !capture_) before(current);
  if (requested_) before(requestedAt_ + kArmedWait);
  if (capture_) before(captureStarted_ + kCaptureLimit);
  if (noticePanel_ && noticePanel_->isVisible()) before(noticeUntil_);
  if (config_.diagnostics) before(diagnosticDue_);
  return due;
}

void Picker::resumeStep() {
  const Json* resume = member(control_, "resume");
  if (!resume || !resume->is_object()) return;
  // Without an id a resume cannot be handled once, so it is not handled at all.
  const Json* id = member(*resume, "id");
  if (!id) return;
  if (lastResume_ && *lastResume_ == *id) return;
  lastResume_ = *id;
  std::optional<WindowRecord> w = renderWindow();
  if (!w || !replaceWaiting_ || !waitingCapture_) return;
  const Json* capture = member(*resume, "capture");
  const Json* mode = member(*resume, "mode");
  std::optional<double> expiresAt = finiteNumber(member(*resume, "expiresAt"));
  if (!capture || !capture->is_string() || capture->get_ref<const std::string&>() != *waitingCapture_) return;
  if (!mode || !mode->is_string() || mode->get_ref<const std::string&>() != "replace") return;
  if (!expiresAt || !(*expiresAt > wallNow())) return;
  if (!w->number || !equalsNumber(member(*resume, "windowId"), *w->number)) return;
  if (!w->ownerPid || !equalsNumber(member(*resume, "ownerPid"), *w->ownerPid)) return;
  replaceWaiting_ = false;
  waitingCapture_.reset();
  requested_ = true;
  requestedAt_ = now();
}

void Picker::requestStep() {
  std::optional<WindowRecord> w = renderWindow();
  if (!w) {
    if (capture_) {
      endCapture(reason::kWindowSwitched, SendCancel::Yes);
      return;
    }
    bool hostFront = desktop_.workspace.frontmostPid() == config_.hostPid;
    if (now() - requestedAt_ < kNoWindowGrace && hostFront) return;
    endCapture(reason::kWindowSwitched, SendCancel::Yes);
    return;
  }
  if (!isTrue(member(control_, "armed"))) {
    if (now() - requestedAt_ > kArmedWait) endCapture(reason::kNotArmed, SendCancel::Yes);
    return;
  }
  if (!capture_) {
    beginCapture(*w);
    return;
  }
  captureStep(*w);
}

void Picker::beginCapture(const WindowRecord& w) {
  if (!queries_.viewportFocused(w.ownerPid.value_or(0))) return;
  Point pointer = desktop_.pointer.location();
  Point topLeft{pointer.x, queries_.mainTop() - pointer.y};
  if (!WindowQueries::rect(w).contains(topLeft)) return;
  target_ = w;
  targetRect_ = WindowQueries::rect(w);
  targetClient_ = WindowQueries::clientArea(w);
  if (!unobstructed(topLeft)) return;

  capture_ = platform::uuidText();
  captureStarted_ = now();
  ready_ = false;
  earlyClick_ = false;
  createPanel();
  // Until the approval says otherwise, the overlay covers the client area below the title bar.
  resizePanel(targetClient_.width, std::max(targetClient_.height, 1.0));
  panel_->setMouseEvents(MouseEvents::Taken);
  panel_->setNeedsDisplay();
  desktop_.workspace.activateSelf();
  panel_->makeKeyAndOrderFront();
  updatePickerCursor();
  emitter_.emit("begin", Json{{"mode", operationMode_},
                              {"capture", *capture_},
                              {"windowId", w.number.value_or(0)},
                              {"ownerPid", w.ownerPid.value_or(0)}});
}

void Picker::captureStep(const WindowRecord& w) {
  if (panel_) panel_->setNeedsDisplay();
  if (now() - captureStarted_ > kCaptureLimit) {
    requested_ = false;
    endCapture(reason::kTimedOut, SendCancel::Yes);
    return;
  }
  if (w.number.value_or(0) != (target_ ? target_->number.value_or(0) : 0) || WindowQueries::rect(w) != targetRect_) {
    requested_ = false;
    endCapture(reason::kWindowChanged, SendCancel::Yes);
    return;
  }
  updatePickerCursor();
  approvalStep();
}

void Picker::approvalStep() {
  const Json* approval = member(control_, "approval");
  if (!approval || !approval->is_object() || !capture_) return;
  const Json* id = member(*approval, "capture");
  if (!id || !id->is_string() || id->get_ref<const std::string&>() != *capture_) return;
  if (isTrue(member(*approval, "rejected"))) {
    requested_ = false;
    endCapture(reason::kRejected, SendCancel::Yes);
    return;
  }
  if (ready_ || !isTrue(member(*approval, "ready"))) return;

  const Json* clientSize = member(*approval, "clientSize");
  auto sizeMember = [clientSize](const char* key) -> double {
    // Missing values and values of another kind read 0; a non-finite number stays as it is.
    const Json* value = clientSize && clientSize->is_object() ? member(*clientSize, key) : nullptr;
    if (!value || !value->is_number()) return 0;
    return value->get<double>();
  };
  double clientWidth = sizeMember("width");
  double clientHeight = sizeMember("height");
  bool sizeFits = std::isfinite(clientWidth) && std::isfinite(clientHeight) &&
                  !(std::fabs(clientWidth - targetClient_.width) > kClientWidthSlack) && !(clientHeight <= 0) &&
                  !(clientHeight > targetRect_.height) && !(targetRect_.height - clientHeight > kClientHeightSlack);
  if (!sizeFits) {
    requested_ = false;
    endCapture(reason::kSizeMismatch, SendCancel::Yes);
    return;
  }
  const Json* renderRect = member(*approval, "renderRect");
  std::optional<Rect> approved = WindowQueries::approvedRenderRect(renderRect, clientWidth, clientHeight);
  if (!approved) {
    requested_ = false;
    endCapture(reason::kRectUnverified, SendCancel::Yes);
    return;
  }
  captureRenderRect_ = *approved;
  resizePanel(clientWidth, clientHeight);
  ready_ = true;
  if (panel_) panel_->setNeedsDisplay();
  emitter_.emit("ready", Json{{"capture", *capture_}, {"renderRect", *renderRect}});
}

void Picker::overlayMouseDown(Point inView) {
  if (!capture_) return;
  if (!ready_) {
    earlyClick_ = true;
    if (panel_) panel_->setNeedsDisplay();
    emitter_.emit("early_click", Json{{"capture", *capture_}});
    return;
  }
  std::optional<WindowRecord> w = renderWindow();
  if (!w || !target_ || w->number.value_or(0) != target_->number.value_or(0) || WindowQueries::rect(w) != targetRect_) {
    endCapture(reason::kWindowChanged, SendCancel::Yes);
    return;
  }
  Rect frame = panel_ ? panel_->frame() : Rect{};
  double x = inView.x;
  double y = frame.height - inView.y;
  if (!std::isfinite(x) || !std::isfinite(y) || !(frame.width > 0) || !(frame.height > 0) ||
      !captureRenderRect_.contains(Point{x, y})) {
    requested_ = false;
    endCapture(reason::kClickOutside, SendCancel::Yes);
    return;
  }
  Point global{targetClient_.x + x, (targetClient_.y + targetClient_.height) - clientHeight_ + y};
  if (!unobstructed(global)) {
    requested_ = false;
    endCapture(reason::kClickCovered, SendCancel::Yes);
    return;
  }
  std::string id = *capture_;
  Json click{{"ok", true},
             {"windowId", w->number.value_or(0)},
             {"ownerPid", w->ownerPid.value_or(0)},
             {"ownerPath", config_.ownerPath},
             {"qaCursorException", config_.qaCursorPid.has_value()},
             {"point", Json{{"x", x}, {"y", y}}},
             {"clientSize", Json{{"width", frame.width}, {"height", clientHeight_}}}};
  emitter_.emit("click", Json{{"capture", id}, {"click", std::move(click)}});
  requested_ = false;
  endCapture(reason::kCaptured, SendCancel::No);
  if (operationMode_ == "replace") {
    replaceWaiting_ = true;
    waitingCapture_ = id;
  }
}

void Picker::overlayRightMouseDown() {
  requested_ = false;
  endCapture(reason::kCancelled, SendCancel::Yes);
}

void Picker::endCapture(std::string_view why, SendCancel cancel) {
  std::optional<pid_t> reactivate;
  if (target_ && capture_ && desktop_.workspace.frontmostPid() == desktop_.workspace.ownPid()) {
    pid_t owner = target_->ownerPid.value_or(0);
    if (queries_.isRenderer(owner)) reactivate = owner;
  }
  std::optional<std::string> id = capture_;
  replaceWaiting_ = false;
  waitingCapture_.reset();
  requested_ = false;
  capture_.reset();
  ready_ = false;
  earlyClick_ = false;
  captureRenderRect_ = Rect{};

  hideOverlay();
  bool visible = false;
  bool clickThrough = true;
  double alpha = 0;
  if (panel_) {
    panel_->close();
    visible = panel_->isVisible();
    clickThrough = panel_->mouseEvents() == MouseEvents::Ignored;
    alpha = panel_->alpha();
    panel_.reset();
  }
  if (reactivate) desktop_.workspace.activate(*reactivate);
  if (!id) return;
  emitter_.emit("capture_closed",
                Json{{"capture", *id}, {"reason", why}, {"visible", visible}, {"clickThrough", clickThrough}, {"alpha", alpha}});
  if (cancel == SendCancel::Yes) emitter_.emit("cancel", Json{{"capture", *id}, {"reason", why}});
}

bool Picker::cancelWaiting(std::string_view why) {
  if (!replaceWaiting_) return false;
  std::optional<std::string> id = waitingCapture_;
  replaceWaiting_ = false;
  waitingCapture_.reset();
  if (id) emitter_.emit("cancel", Json{{"capture", *id}, {"reason", why}});
  return true;
}

void Picker::globalKeyDown(const KeyEvent& event) {
  diagnose("key-state");
  if (rendererUndo(event)) return;
  if (cancelWaiting(reason::kKeyPressed)) return;
  std::optional<WindowRecord> w = renderWindow();
  if (!w) return;
  if (requested_) {
    endCapture(reason::kKeyPressed, SendCancel::Yes);
    return;
  }
  if (anyModifier(event.modifiers) || event.repeat == platform::desktop::KeyRepeat::Yes) return;
  if (!queries_.viewportFocused(w->ownerPid.value_or(0))) return;
  std::string key = lowerAscii(event.charactersIgnoringModifiers);
  if (key != "i" && key != "o") return;
  operationMode_ = key == "o" ? "replace" : "pick";
  requested_ = true;
  requestedAt_ = now();
  emitter_.emit("activate", Json{{"mode", operationMode_}, {"ownerPid", w->ownerPid.value_or(0)}, {"windowId", w->number.value_or(0)}});
}

KeyDisposition Picker::localKeyDown(const KeyEvent& event) {
  if (rendererUndo(event)) return KeyDisposition::Swallow;
  if (requested_ && capture_) {
    endCapture(reason::kKeyPressed, SendCancel::Yes);
    return KeyDisposition::Swallow;
  }
  return KeyDisposition::PassOn;
}

void Picker::globalRightMouseDown() { cancelWaiting(reason::kRightClickReplace); }

void Picker::applicationActivated() {
  if (!renderWindow()) endCapture(reason::kApplicationSwitched, SendCancel::Yes);
}

}  // namespace picker
