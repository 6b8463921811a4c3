// The keyboard focus, the active window and the frontmost application by the model's one rule.
#include "desktop_model.h"

#include <X11/Xlib.h>

#include <X11/Xlib-xcb.h>
#include <xcb/xcb.h>

#include "xcb_reply.h"

namespace platform::x11 {

namespace {

// A focus that moves between reading it and asking to hear of its leaving is read again.
constexpr int kFocusReads = 3;

}  // namespace

// Only a focus on a window is kept between questions: the model asked that window to tell of the
// focus leaving it (or, for our own windows, the program did). On None, on the root or following
// the pointer, the focus is read again at every question: the root hears of it moving on, but
// through a toolkit's own selection in a GTK host, and on the root or PointerRoot the keys go
// wherever the pointer is, which nobody announces.
void DesktopModel::readFocus() {
  for (int attempt = 0; attempt < kFocusReads; ++attempt) {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    if (focus == None) {
      focus_ = Focus::Nowhere;
      return;
    }
    if (focus == PointerRoot || focus == root_) {
      focus_ = Focus::UnderPointer;
      return;
    }
    focusWindow_ = focus;
    if (link_.ownsWindow(focus)) {
      focus_ = Focus::OnWindow;
      return;
    }
    {
      TrappedErrors trapped(link_);
      link_.selectEvents(focus, FocusChangeMask | StructureNotifyMask);
    }
    if (!rootChildren_.contains(focus) && !kept_.contains(focus)) watched_.insert(focus);
    Window again = None;
    XGetInputFocus(display_, &again, &revert);
    if (again == focus) {
      focus_ = Focus::OnWindow;
      return;
    }
  }
  focus_ = Focus::Unsettled;
}

// A window property of the root; present says whether the root carries it at all.
std::optional<Window> DesktopModel::rootWindowProperty(const char* name, bool& present) {
  xcb_connection_t* c = XGetXCBConnection(display_);
  Reply<xcb_get_property_reply_t> reply =
      takeReply(c, xcb_get_property_reply, xcb_get_property(c, 0, root_, atom(name), XCB_ATOM_WINDOW, 0, 1));
  present = reply && reply->type != XCB_NONE;
  if (!reply || reply->type != XCB_ATOM_WINDOW || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4) {
    return std::nullopt;
  }
  return *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
}

bool DesktopModel::windowManager() {
  if (!wmStale_) return windowManager_;
  wmStale_ = false;
  bool present = false;
  const std::optional<Window> check = rootWindowProperty("_NET_SUPPORTING_WM_CHECK", present);
  windowManager_ = check && *check != None;
  return windowManager_;
}

Window DesktopModel::activeWindow() {
  if (!activeStale_) return active_;
  activeStale_ = false;
  active_ = rootWindowProperty("_NET_ACTIVE_WINDOW", activeAnnounced_).value_or(None);
  return active_;
}

bool DesktopModel::announcesActiveWindow() {
  activeWindow();
  return activeAnnounced_;
}

// The keys go to the window under the pointer: the root's child there, or the client it holds.
std::optional<pid_t> DesktopModel::ownerUnderPointer() {
  Window rootReturn = None;
  Window child = None;
  int rootX = 0;
  int rootY = 0;
  int x = 0;
  int y = 0;
  unsigned int mask = 0;
  if (!XQueryPointer(display_, root_, &rootReturn, &child, &rootX, &rootY, &x, &y, &mask) || child == None) {
    return std::nullopt;
  }
  if (auto top = rootChildren_.find(child); top != rootChildren_.end() && top->second.resolved) {
    child = top->second.client;
  }
  return ownerPid(child);
}

std::optional<pid_t> DesktopModel::frontmostPid() {
  if (frontmost_) return *frontmost_;
  if (focus_ != Focus::OnWindow) readFocus();
  std::optional<pid_t> pid = focus_ == Focus::OnWindow ? ownerPid(focusWindow_) : std::nullopt;
  if (const Window active = activeWindow(); !pid && active != None) pid = ownerPid(active);
  if (!pid && focus_ == Focus::UnderPointer) pid = ownerUnderPointer();
  // Every part of an answer about a focus on a window holds until an event comes.
  if (focus_ == Focus::OnWindow) frontmost_ = pid;
  return pid;
}

}  // namespace platform::x11
