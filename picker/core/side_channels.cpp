#include "picker.h"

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
constexpr Point kNoticeOffset{16, -60};
constexpr std::size_t kUndoScopeIdLength = 32;

// The id of an entry handled once, or nothing when the entry is absent or carries none.
const Json* entryId(const Json& control, const char* key) {
  const Json* entry = member(control, key);
  if (!entry || !entry->is_object()) return nullptr;
  return member(*entry, "id");
}

bool stillValid(const Json& entry, double wallNow) {
  std::optional<double> expiresAt = finiteNumber(member(entry, "expiresAt"));
  return expiresAt && *expiresAt > wallNow;
}

}  // namespace

void NoticeView::draw(platform::desktop::Canvas& canvas, Rect) {
  constexpr Point kLabelOrigin{12, 10};
  constexpr double kLabelWidth = 376;
  constexpr platform::desktop::TextStyle kLabelStyle{14, Colour{1, 1, 1, 1}, Colour{0, 0, 0, 0}};
  canvas.drawText(text_, kLabelOrigin, kLabelStyle, kLabelWidth);
}

void Picker::noticeTiming() {
  if (!noticePanel_ || !noticePanel_->isVisible()) return;
  if (now() > noticeUntil_ || !renderWindow()) noticePanel_->orderOut();
}

void Picker::noticeStep() {
  const Json* id = entryId(control_, "notice");
  if (!id) return;
  if (lastNotice_ && *lastNotice_ == *id) return;
  lastNotice_ = *id;
  const Json& notice = *member(control_, "notice");
  if (!stillValid(notice, wallNow()) || !renderWindow()) return;
  endCapture(reason::kBackendRefused, SendCancel::Yes);
  if (!noticePanel_) {
    noticePanel_ = desktop_.panels.create(platform::desktop::PanelStyle::BorderlessNonActivating,
                                          Rect{0, 0, kNoticeWidth, kNoticeHeight}, noticeView_);
    noticePanel_->setLevel(kNoticeLevel);
    noticePanel_->setHidesOnDeactivate(platform::desktop::HideOnDeactivate::No);
    noticePanel_->setMouseEvents(MouseEvents::Ignored);
    noticePanel_->setOpacity(platform::desktop::Opacity::NonOpaque);
    noticePanel_->setBackground(kNoticeBackground);
  }
  Point pointer = desktop_.pointer.location();
  noticePanel_->setFrameOrigin(Point{pointer.x + kNoticeOffset.x, pointer.y + kNoticeOffset.y});
  const Json* text = member(notice, "text");
  noticeView_.setText(text && text->is_string() ? text->get<std::string>() : std::string());
  noticePanel_->setNeedsDisplay();
  noticePanel_->orderFrontRegardless();
  noticeUntil_ = now() + kNoticeSeconds;
}

void Picker::focusReturnStep() {
  const Json* id = entryId(control_, "focusReturn");
  if (!id) return;
  if (returnedFocus_ && *returnedFocus_ == *id) return;
  returnedFocus_ = *id;
  const Json& request = *member(control_, "focusReturn");
  if (capture_ || !stillValid(request, wallNow())) return;
  const Json* pidValue = member(request, "pid");
  std::optional<pid_t> pid = pidValue ? pidReading(*pidValue, PidKinds::NumberOnly) : std::nullopt;
  if (!pid || *pid < 1 || !queries_.isRenderer(*pid)) return;
  std::optional<pid_t> front = desktop_.workspace.frontmostPid();
  if (front != *pid && front != config_.hostPid && front != desktop_.workspace.ownPid()) return;
  desktop_.workspace.activate(*pid);
}

bool Picker::rendererUndo(const KeyEvent& event) {
  // The cheap tests of the key come first; they do not depend on the window queries.
  Modifier held = event.modifiers & (Modifier::Shift | Modifier::Control | Modifier::Option | Modifier::Command);
  if (held != Modifier::Command || event.repeat == platform::desktop::KeyRepeat::Yes) return false;
  if (event.charactersIgnoringModifiers != "z" && event.charactersIgnoringModifiers != "Z") return false;
  const Json* scope = member(control_, "undoScope");
  if (!scope || !scope->is_object()) return false;
  const Json* scopeId = member(*scope, "id");
  if (!scopeId || !scopeId->is_string() || utf16Length(scopeId->get_ref<const std::string&>()) != kUndoScopeIdLength) {
    return false;
  }
  if (!stillValid(*scope, wallNow())) return false;
  std::optional<WindowRecord> w = renderWindow();
  if (!w) return false;
  bool replaceCapture = requested_ && capture_ && operationMode_ == "replace";
  if (!replaceCapture && !queries_.viewportFocused(w->ownerPid.value_or(0))) return false;
  if (!w->number || !equalsNumber(member(*scope, "windowId"), *w->number)) return false;
  if (!w->ownerPid || !equalsNumber(member(*scope, "ownerPid"), *w->ownerPid)) return false;

  cancelWaiting(reason::kUndoLeavesReplace);
  endCapture(reason::kUndoLeavesReplace, SendCancel::Yes);
  emitter_.emit("undo", Json{{"scope", *scopeId},
                             {"requestId", platform::uuidText()},
                             {"issuedAt", wallNow()},
                             {"windowId", *w->number},
                             {"ownerPid", *w->ownerPid}});
  return true;
}

void Picker::diagnose(std::string_view check) {
  if (!config_.diagnostics) return;
  std::optional<pid_t> front = desktop_.workspace.frontmostPid();
  bool rendererFront = front && queries_.isRenderer(*front);
  Json payload{{"check", check},
               {"rendererFront", rendererFront},
               {"armed", isTrue(member(control_, "armed"))},
               {"requested", requested_}};
  if (rendererFront) {
    Json windows = Json::array();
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
  if (lastDiagnostic_ && *lastDiagnostic_ == payload) return;
  lastDiagnostic_ = payload;
  emitter_.emit("diagnostic", std::move(payload));
}

}  // namespace picker
