#include "capture.h"

#include <algorithm>
#include <cmath>

#include "platform/uuid.h"
#include "reasons.h"

namespace picker {

using platform::desktop::KeyDisposition;
using platform::desktop::KeyEvent;
using platform::desktop::Modifier;

namespace {

constexpr double kNoWindowGrace = 1.5;
constexpr double kArmedWait = 3;
constexpr double kCaptureLimit = 40;
constexpr double kClientWidthSlack = 1;
// The approved client height may fall short of the window's height by up to this much, but may
// never exceed it.
constexpr double kClientHeightSlack = 80;

bool anyModifier(Modifier modifiers) {
  return (modifiers & (Modifier::Shift | Modifier::Control | Modifier::Option | Modifier::Command)) != Modifier::None;
}

// Folds A to Z only and leaves other bytes alone, so the result does not depend on the locale.
std::string lowerAscii(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered;
}

// The mode as the plug-in reads it.
const char* modeName(CaptureMode mode) { return mode == CaptureMode::Replace ? "replace" : "pick"; }

}  // namespace

Capture::Capture(platform::desktop::Desktop& desktop, const PickerConfig& config, Emitter& emitter,
                 WindowQueries& queries, const ControlFile& control, Overlay& overlay)
    : desktop_(desktop), config_(config), emitter_(emitter), queries_(queries), control_(control), overlay_(overlay) {}

std::optional<WindowRecord> Capture::renderWindow() {
  return queries_.renderWindow(CaptureView{requested_, capture_.has_value(), &target_, targetRect_});
}

bool Capture::showsTarget(Point topLeft) { return queries_.unobstructed(topLeft, target_); }

void Capture::showState() {
  overlay_.setState(OverlayState{requested_ && capture_.has_value(), mode_, ready_, earlyClick_});
}

void Capture::step() {
  // The resume goes first: an accepted one clears the wait and sets the request, so the lines
  // below already handle it as a request in this same step.
  resumeStep();
  if (replaceWaiting_ && !renderWindow()) cancelWaiting(reason::kApplicationSwitched);
  if (requested_) {
    requestStep();
    return;
  }
  overlay_.ensureHidden();
}

std::optional<double> Capture::nextDue(double current) const {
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
  return due;
}

void Capture::resumeStep() {
  const Json* resume = control_.member("resume");
  if (!resume || !resume->is_object()) return;
  // Without an id a resume cannot be handled once, so it is not handled at all.
  const Json* id = member(*resume, "id");
  if (!id) return;
  if (lastResume_ && *lastResume_ == *id) return;
  // The id is used up before the checks below, so a resume that fails any of them is not tried
  // again; another attempt needs a different id.
  lastResume_ = *id;
  std::optional<WindowRecord> w = renderWindow();
  if (!w || !replaceWaiting_ || !waitingCapture_) return;
  const Json* capture = member(*resume, "capture");
  const Json* mode = member(*resume, "mode");
  std::optional<double> expiresAt = finiteNumber(member(*resume, "expiresAt"));
  if (!capture || !capture->is_string() || capture->get_ref<const std::string&>() != *waitingCapture_) return;
  if (!mode || !mode->is_string() || mode->get_ref<const std::string&>() != "replace") return;
  // The expiry comes from outside and is compared with wall time, while the deadlines kept here
  // run on uptime.
  if (!expiresAt || !(*expiresAt > wallNow())) return;
  if (!w->number || !equalsNumber(member(*resume, "windowId"), *w->number)) return;
  if (!w->ownerPid || !equalsNumber(member(*resume, "ownerPid"), *w->ownerPid)) return;
  // The mode needs no change: a wait begins only after a replace click, and globalKeyDown cannot
  // pick another mode while it lasts.
  replaceWaiting_ = false;
  waitingCapture_.reset();
  requested_ = true;
  requestedAt_ = now();
  showState();
}

void Capture::requestStep() {
  std::optional<WindowRecord> w = renderWindow();
  if (!w) {
    // A running capture gets no grace: the first step without its window ends it.
    if (capture_) {
      end(reason::kWindowSwitched, SendCancel::Yes);
      return;
    }
    bool hostFront = desktop_.workspace.frontmostPid() == config_.hostPid;
    if (now() - requestedAt_ < kNoWindowGrace && hostFront) return;
    end(reason::kWindowSwitched, SendCancel::Yes);
    return;
  }
  // This is checked during a capture too. If armed goes away 5 s after the request, the next step
  // ends the capture; within the first 3 s the steps merely pause until it returns.
  if (!isTrue(control_.member("armed"))) {
    if (now() - requestedAt_ > kArmedWait) end(reason::kNotArmed, SendCancel::Yes);
    return;
  }
  if (!capture_) {
    beginCapture(*w);
    return;
  }
  captureStep(*w);
}

void Capture::beginCapture(const WindowRecord& w) {
  // The early returns here keep the request open, so later steps try again until the focus, the
  // pointer and the visible window all fit.
  if (!queries_.viewportFocused(w.ownerPid.value_or(0))) return;
  Point pointer = desktop_.pointer.location();
  // Pointer y grows upwards and window y downwards: with a main top of 1000, a pointer y of 300
  // becomes 700.
  Point topLeft{pointer.x, queries_.mainTop() - pointer.y};
  if (!WindowQueries::rect(w).contains(topLeft)) return;
  // The target is stored before showsTarget, which reads it. If that check fails, capture_ is
  // still empty and the next attempt overwrites these values.
  target_ = w;
  targetRect_ = WindowQueries::rect(w);
  targetClient_ = WindowQueries::clientArea(w);
  if (!showsTarget(topLeft)) return;

  capture_ = platform::uuidText();
  captureStarted_ = now();
  ready_ = false;
  earlyClick_ = false;
  showState();
  overlay_.create();
  // Until the approval says otherwise, the overlay covers the client area below the title bar.
  resizeOverlay(targetClient_.width, std::max(targetClient_.height, 1.0));
  overlay_.takeMouseEvents();
  overlay_.redraw();
  // This makes the picker the frontmost application, which is the condition end looks for before
  // it hands the front back.
  desktop_.workspace.activateSelf();
  overlay_.makeKeyAndOrderFront();
  overlay_.updateCursor();
  emitter_.emit("begin", Json{{"mode", modeName(mode_)},
                              {"capture", *capture_},
                              {"windowId", w.number.value_or(0)},
                              {"ownerPid", w.ownerPid.value_or(0)}});
}

void Capture::resizeOverlay(double width, double height) {
  // Kept for overlayMouseDown, which needs the height to turn a view point into a screen point.
  clientHeight_ = height;
  overlay_.place(targetClient_, width, height, queries_.mainTop());
}

void Capture::captureStep(const WindowRecord& w) {
  overlay_.redraw();
  if (now() - captureStarted_ > kCaptureLimit) {
    end(reason::kTimedOut, SendCancel::Yes);
    return;
  }
  // The comparison is exact, because the overlay and the click conversion rest on the rectangle
  // taken at the start; any move or resize ends the capture.
  if (w.number.value_or(0) != (target_ ? target_->number.value_or(0) : 0) || WindowQueries::rect(w) != targetRect_) {
    end(reason::kWindowChanged, SendCancel::Yes);
    return;
  }
  overlay_.updateCursor();
  approvalStep();
}

void Capture::approvalStep() {
  const Json* approval = control_.member("approval");
  if (!approval || !approval->is_object() || !capture_) return;
  const Json* id = member(*approval, "capture");
  // An approval left in the control file from an earlier capture carries another id and is
  // ignored.
  if (!id || !id->is_string() || id->get_ref<const std::string&>() != *capture_) return;
  if (isTrue(member(*approval, "rejected"))) {
    end(reason::kRejected, SendCancel::Yes);
    return;
  }
  // The same approval may be read on many steps, but it is applied once. The rejection is tested
  // above this line, so it still works after ready.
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
  // With a window 900 high and a client area 1440 wide, widths from 1439 to 1441 and heights from
  // 820 to 900 pass. A missing size reads 0 and fails on the height.
  bool sizeFits = std::isfinite(clientWidth) && std::isfinite(clientHeight) &&
                  !(std::fabs(clientWidth - targetClient_.width) > kClientWidthSlack) && !(clientHeight <= 0) &&
                  !(clientHeight > targetRect_.height) && !(targetRect_.height - clientHeight > kClientHeightSlack);
  if (!sizeFits) {
    end(reason::kSizeMismatch, SendCancel::Yes);
    return;
  }
  const Json* renderRect = member(*approval, "renderRect");
  std::optional<Rect> approved = WindowQueries::approvedRenderRect(renderRect, clientWidth, clientHeight);
  if (!approved) {
    end(reason::kRectUnverified, SendCancel::Yes);
    return;
  }
  captureRenderRect_ = *approved;
  resizeOverlay(clientWidth, clientHeight);
  ready_ = true;
  showState();
  overlay_.redraw();
  emitter_.emit("ready", Json{{"capture", *capture_}, {"renderRect", *renderRect}});
}

void Capture::overlayMouseDown(Point inView) {
  if (!capture_) return;
  // A click before the approval is reported but does not end the capture; the user has to click
  // again once it is ready.
  if (!ready_) {
    earlyClick_ = true;
    showState();
    overlay_.redraw();
    emitter_.emit("early_click", Json{{"capture", *capture_}});
    return;
  }
  // The window may have changed since the last step, so it is compared with the target again
  // before the point is used.
  std::optional<WindowRecord> w = renderWindow();
  if (!w || !target_ || w->number.value_or(0) != target_->number.value_or(0) || WindowQueries::rect(w) != targetRect_) {
    end(reason::kWindowChanged, SendCancel::Yes);
    return;
  }
  Rect frame = overlay_.frame();
  double x = inView.x;
  // View y grows upwards, the render rectangle's downwards: in a frame 800 high, a click at 200
  // becomes 600.
  double y = frame.height - inView.y;
  if (!std::isfinite(x) || !std::isfinite(y) || !(frame.width > 0) || !(frame.height > 0) ||
      !captureRenderRect_.contains(Point{x, y})) {
    end(reason::kClickOutside, SendCancel::Yes);
    return;
  }
  // The approved height is measured from the bottom edge of the client area. With a top of 100, a
  // height of 860 and an approved 832, the overlay's top lies at 128, so a y of 600 becomes 728.
  Point global{targetClient_.x + x, (targetClient_.y + targetClient_.height) - clientHeight_ + y};
  if (!showsTarget(global)) {
    end(reason::kClickCovered, SendCancel::Yes);
    return;
  }
  // Copied because end clears capture_, and the replace wait below still needs the id.
  std::string id = *capture_;
  Json click{{"ok", true},
             {"windowId", w->number.value_or(0)},
             {"ownerPid", w->ownerPid.value_or(0)},
             {"ownerPath", config_.ownerPath},
             {"qaCursorException", config_.qaCursorPid.has_value()},
             {"point", Json{{"x", x}, {"y", y}}},
             {"clientSize", Json{{"width", frame.width}, {"height", clientHeight_}}}};
  emitter_.emit("click", Json{{"capture", id}, {"click", std::move(click)}});
  end(reason::kCaptured, SendCancel::No);
  // The wait must be set after end, which would otherwise reset it.
  if (mode_ == CaptureMode::Replace) {
    replaceWaiting_ = true;
    waitingCapture_ = id;
  }
}

void Capture::overlayRightMouseDown() { end(reason::kCancelled, SendCancel::Yes); }

void Capture::end(std::string_view why, SendCancel cancel) {
  // Decided before the state is cleared. The front goes back to the target's owner only if the
  // picker still holds it, so a switch the user made to another application stands.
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
  showState();

  overlay_.hide();
  OverlayClosing closing = overlay_.close();
  // The owner comes to the front only after the overlay is closed.
  if (reactivate) desktop_.workspace.activate(*reactivate);
  // A request that never became a capture ends without an event, even with SendCancel::Yes.
  if (!id) return;
  emitter_.emit("capture_closed", Json{{"capture", *id},
                                       {"reason", why},
                                       {"visible", closing.visible},
                                       {"clickThrough", closing.clickThrough},
                                       {"alpha", closing.alpha}});
  if (cancel == SendCancel::Yes) emitter_.emit("cancel", Json{{"capture", *id}, {"reason", why}});
}

bool Capture::cancelWaiting(std::string_view why) {
  if (!replaceWaiting_) return false;
  // The id comes from waitingCapture_, since capture_ was already cleared when the click ended the
  // capture.
  std::optional<std::string> id = waitingCapture_;
  replaceWaiting_ = false;
  waitingCapture_.reset();
  if (id) emitter_.emit("cancel", Json{{"capture", *id}, {"reason", why}});
  return true;
}

void Capture::globalKeyDown(const KeyEvent& event) {
  if (cancelWaiting(reason::kKeyPressed)) return;
  std::optional<WindowRecord> w = renderWindow();
  if (!w) return;
  // During a request any key ends it, including I, O and keys with modifiers; the filters below
  // apply only to starting one.
  if (requested_) {
    end(reason::kKeyPressed, SendCancel::Yes);
    return;
  }
  // Ignoring repeats keeps a held key from opening a new request right after its first press ended
  // one.
  if (anyModifier(event.modifiers) || event.repeat == platform::desktop::KeyRepeat::Yes) return;
  if (!queries_.viewportFocused(w->ownerPid.value_or(0))) return;
  std::string key = lowerAscii(event.charactersIgnoringModifiers);
  if (key != "i" && key != "o") return;
  mode_ = key == "o" ? CaptureMode::Replace : CaptureMode::Pick;
  requested_ = true;
  requestedAt_ = now();
  showState();
  emitter_.emit("activate",
                Json{{"mode", modeName(mode_)}, {"ownerPid", w->ownerPid.value_or(0)}, {"windowId", w->number.value_or(0)}});
}

KeyDisposition Capture::localKeyDown() {
  // Before a capture exists the key is passed on; only the key that ends a capture is swallowed.
  if (!requested_ || !capture_) return KeyDisposition::PassOn;
  end(reason::kKeyPressed, SendCancel::Yes);
  return KeyDisposition::Swallow;
}

void Capture::applicationActivated() {
  if (!renderWindow()) end(reason::kApplicationSwitched, SendCancel::Yes);
}

}  // namespace picker
