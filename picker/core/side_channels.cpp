/*
 * Turns entries of the control file into one-off effects beside the capture, and a key press into
 * an outgoing event. Each step first times out the shown notice, then takes a new notice, then a
 * focus request; an entry's id is stored before its other tests, so a refused entry is spent too.
 * The undo path is entered from key events instead and leaves its scope usable for further
 * presses. Notices and undos both end the capture through CaptureLink. Deadlines set here run on
 * uptime, expiry stamps in the entries on wall time, and the two must not be mixed.
 */
#include "side_channels.h"

#include "platform/uuid.h"
#include "reasons.h"

namespace picker {

using platform::desktop::Colour;
using platform::desktop::KeyEvent;
using platform::desktop::Modifier;
using platform::desktop::MouseEvents;
using platform::desktop::WindowListScope;

namespace {

constexpr int kNoticeLevel = 5;
constexpr double kNoticeWidth = 400;
constexpr double kNoticeHeight = 46;
constexpr Colour kNoticeBackground{0, 0, 0, 0.85};
constexpr double kNoticeSeconds = 3;
// Panel coordinates grow upwards, so the negative y puts the panel below the pointer: from (700,
// 400) the origin is (716, 340) and the 46-point panel ends at 386, 14 points under the pointer.
constexpr Point kNoticeOffset{16, -60};
constexpr std::size_t kUndoScopeIdLength = 32;
constexpr double kDiagnosticInterval = 1;

// The id of an entry handled once, or nothing when the entry is absent or carries none.
const Json* entryId(const ControlFile& control, const char* key) {
  const Json* entry = control.member(key);
  if (!entry || !entry->is_object()) return nullptr;
  return member(*entry, "id");
}

// The comparison is strict: an entry expiring exactly now is already over, and one without a
// usable expiresAt counts as expired.
bool stillValid(const Json& entry, double wallNow) {
  std::optional<double> expiresAt = finiteNumber(member(entry, "expiresAt"));
  return expiresAt && *expiresAt > wallNow;
}

}  // namespace

SideChannels::SideChannels(platform::desktop::Desktop& desktop, const PickerConfig& config, Emitter& emitter,
                           WindowQueries& queries, const ControlFile& control, CaptureLink& capture)
    : desktop_(desktop), config_(config), emitter_(emitter), queries_(queries), control_(control), capture_(capture) {}

void SideChannels::start() { diagnosticDue_ = now() + kDiagnosticInterval; }

void SideChannels::diagnoseWhenDue() {
  if (!config_.diagnostics || now() < diagnosticDue_) return;
  // Counted from now rather than from the missed deadline, so a late tick causes one diagnostic
  // and no burst to catch up.
  diagnosticDue_ = now() + kDiagnosticInterval;
  diagnose("guard-state");
}

void SideChannels::step() {
  // Timing comes before the new notice, which may show the same panel again with a fresh deadline.
  // The focus return comes last, so it sees whether the notice has ended the capture.
  noticeTiming();
  noticeStep();
  focusReturnStep();
}

std::optional<double> SideChannels::nextDue(double current) {
  std::optional<double> due;
  // Deadlines already passed have ended what they bound; one met exactly is looked at again.
  auto before = [&](double deadline) {
    // At current 10, with a notice until 12 and a diagnostic due at 10.5, the result is 10.5.
    if (deadline >= current && (!due || deadline < *due)) due = deadline;
  };
  if (noticePanel_ && noticePanel_->isVisible()) before(noticeUntil_);
  if (config_.diagnostics) before(diagnosticDue_);
  return due;
}

void SideChannels::noticeTiming() {
  if (!noticePanel_ || !noticePanel_->isVisible()) return;
  // Strictly later: a notice shown at uptime 100 may still stand at 103 and goes at the first step
  // after it.
  if (now() > noticeUntil_ || !capture_.renderWindow()) noticePanel_->orderOut();
}

void SideChannels::noticeStep() {
  const Json* id = entryId(control_, "notice");
  if (!id) return;
  if (lastNotice_ && *lastNotice_ == *id) return;
  // Stored before the expiry and window tests, so a notice that cannot be shown now does not pop
  // up later. Only the latest id is kept.
  lastNotice_ = *id;
  const Json& notice = *control_.member("notice");
  if (!stillValid(notice, wallNow()) || !capture_.renderWindow()) return;
  capture_.end(reason::kBackendRefused, SendCancel::Yes);
  // Built on the first notice and reused afterwards; hiding only orders it out.
  if (!noticePanel_) {
    noticePanel_ = desktop_.panels.create(platform::desktop::PanelStyle::BorderlessNonActivating,
                                          Rect{0, 0, kNoticeWidth, kNoticeHeight}, noticeView_);
    noticePanel_->setLevel(kNoticeLevel);
    noticePanel_->setHidesOnDeactivate(platform::desktop::HideOnDeactivate::No);
    noticePanel_->setMouseEvents(MouseEvents::Ignored);
    noticePanel_->setOpacity(platform::desktop::Opacity::NonOpaque);
    noticePanel_->setBackground(kNoticeBackground);
  }
  // Read once per notice; the panel does not follow the pointer afterwards.
  Point pointer = desktop_.pointer.location();
  noticePanel_->setFrameOrigin(Point{pointer.x + kNoticeOffset.x, pointer.y + kNoticeOffset.y});
  const Json* text = member(notice, "text");
  noticeView_.setText(text && text->is_string() ? text->get<std::string>() : std::string());
  noticePanel_->setNeedsDisplay();
  // Brings the panel forward without making the picker the active application.
  noticePanel_->orderFrontRegardless();
  noticeUntil_ = now() + kNoticeSeconds;
}

void SideChannels::focusReturnStep() {
  const Json* id = entryId(control_, "focusReturn");
  if (!id) return;
  if (returnedFocus_ && *returnedFocus_ == *id) return;
  returnedFocus_ = *id;
  const Json& request = *control_.member("focusReturn");
  // The id is already stored here, so a request that arrives during a capture is dropped and not
  // retried when the capture ends.
  if (capture_.capturing() || !stillValid(request, wallNow())) return;
  const Json* pidValue = member(request, "pid");
  std::optional<pid_t> pid = pidValue ? pidReading(*pidValue, PidKinds::NumberOnly) : std::nullopt;
  if (!pid || *pid < 1 || !queries_.isRenderer(*pid)) return;
  std::optional<pid_t> front = desktop_.workspace.frontmostPid();
  // Focus moves only if the renderer, the host or the picker is in front; a user working in
  // another application is not interrupted.
  if (front != *pid && front != config_.hostPid && front != desktop_.workspace.ownPid()) return;
  desktop_.workspace.activate(*pid);
}

bool SideChannels::rendererUndo(const KeyEvent& event) {
  // The cheap tests of the key come first; they do not depend on the window queries.
  Modifier held = event.modifiers & (Modifier::Shift | Modifier::Control | Modifier::Option | Modifier::Command);
  if (held != Modifier::Command || event.repeat == platform::desktop::KeyRepeat::Yes) return false;
  if (event.charactersIgnoringModifiers != "z" && event.charactersIgnoringModifiers != "Z") return false;
  const Json* scope = control_.member("undoScope");
  if (!scope || !scope->is_object()) return false;
  const Json* scopeId = member(*scope, "id");
  if (!scopeId || !scopeId->is_string() || utf16Length(scopeId->get_ref<const std::string&>()) != kUndoScopeIdLength) {
    return false;
  }
  if (!stillValid(*scope, wallNow())) return false;
  std::optional<WindowRecord> w = capture_.renderWindow();
  if (!w) return false;
  // During a replace capture the viewport need not hold the focus, since the picker's overlay may
  // be in front; otherwise a focused text field keeps its own Command-Z.
  bool replaceCapture = capture_.requested() && capture_.capturing() && capture_.mode() == CaptureMode::Replace;
  if (!replaceCapture && !queries_.viewportFocused(w->ownerPid.value_or(0))) return false;
  // The scope must name the very window and process found now, or an undo could reach a different
  // window than the one it was issued for.
  if (!w->number || !equalsNumber(member(*scope, "windowId"), *w->number)) return false;
  if (!w->ownerPid || !equalsNumber(member(*scope, "ownerPid"), *w->ownerPid)) return false;

  // The wait and the capture are ended before the event goes out, so the plug-in does not get an
  // undo while a replacement is still open.
  capture_.cancelWaiting(reason::kUndoLeavesReplace);
  capture_.end(reason::kUndoLeavesReplace, SendCancel::Yes);
  emitter_.emit("undo", Json{{"scope", *scopeId},
                             {"requestId", platform::uuidText()},
                             {"issuedAt", wallNow()},
                             {"windowId", *w->number},
                             {"ownerPid", *w->ownerPid}});
  return true;
}

void SideChannels::diagnose(std::string_view check) {
  if (!config_.diagnostics) return;
  std::optional<pid_t> front = desktop_.workspace.frontmostPid();
  bool rendererFront = front && queries_.isRenderer(*front);
  Json payload{{"check", check},
               {"rendererFront", rendererFront},
               {"armed", isTrue(control_.member("armed"))},
               {"requested", capture_.requested()}};
  if (rendererFront) {
    Json windows = Json::array();
    // Lists hidden and off-screen windows too, while renderWindowCount below uses the on-screen
    // list and the candidate filter, so the two numbers may differ.
    for (const WindowRecord& w : desktop_.windowList.windows(WindowListScope::All)) {
      if (w.ownerPid != *front) continue;
      Rect bounds = WindowQueries::rect(w);
      windows.push_back(Json{{"id", w.number.value_or(0)},
                             {"layer", w.layer.value_or(0)},
                             {"alpha", w.alpha.value_or(-1)},
                             {"onScreen", w.onScreen.value_or(false)},
                             {"width", bounds.width},
                             {"height", bounds.height}});
    }
    payload["rendererWindows"] = std::move(windows);
    payload["renderWindowCount"] =
        WindowQueries::renderCandidates(desktop_.windowList.windows(WindowListScope::OnScreenWithoutDesktop), *front).size();
    payload["viewportFocused"] = queries_.viewportFocused(*front);
    platform::desktop::FocusedElement focus = desktop_.accessibility.focusedElement(*front);
    payload["focusError"] = focus.error;
    if (focus.error == 0 && focus.hasElement && focus.role) payload["focusRole"] = *focus.role;
  }
  // The check's name is part of the payload, so the same picture under another check is sent
  // again.
  if (lastDiagnostic_ && *lastDiagnostic_ == payload) return;
  lastDiagnostic_ = payload;
  emitter_.emit("diagnostic", std::move(payload));
}

}  // namespace picker
