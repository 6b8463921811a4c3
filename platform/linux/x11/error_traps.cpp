#include "error_traps.h"

#include <X11/Xlib.h>

#include <errno.h>

#include <algorithm>
#include <cstdio>
#include <map>

namespace platform::x11 {

namespace {

// Enough to see what went wrong without flooding a log that a loop of faults would fill.
constexpr int kReportedErrors = 20;

std::map<Display*, ErrorTraps*>& trapsByDisplay() {
  static auto* traps = new std::map<Display*, ErrorTraps*>();
  return *traps;
}

int reported = 0;

void report(Display* display, const XErrorEvent& error) {
  if (reported >= kReportedErrors) return;
  ++reported;
  char text[160] = {};
  XGetErrorText(display, error.error_code, text, sizeof text);
  std::fprintf(stderr, "%s: unexpected X error: %s (request %u.%u, resource 0x%lx, serial %lu)\n",
               program_invocation_short_name, text, error.request_code, error.minor_code, error.resourceid,
               error.serial);
}

int onError(Display* display, XErrorEvent* error) {
  auto found = trapsByDisplay().find(display);
  if (found != trapsByDisplay().end() && found->second->expects(error->serial)) return 0;
  report(display, *error);
  return 0;
}

}  // namespace

ErrorTraps::ErrorTraps(Display* display) : display_(display) {
  trapsByDisplay()[display_] = this;
  XSetErrorHandler(&onError);
}

ErrorTraps::~ErrorTraps() { trapsByDisplay().erase(display_); }

bool ErrorTraps::expects(unsigned long serial) {
  if (covers(serial)) return true;
  ++unexpected_;
  return false;
}

bool ErrorTraps::covers(unsigned long serial) const {
  for (unsigned long first : open_) {
    if (serial >= first) return true;
  }
  return std::any_of(closed_.begin(), closed_.end(),
                     [serial](const Range& r) { return serial >= r.first && serial <= r.last; });
}

// A bracket whose last request the server has answered can meet no more errors.
void ErrorTraps::forgetAnswered() {
  const unsigned long answered = XLastKnownRequestProcessed(display_);
  std::erase_if(closed_, [answered](const Range& r) { return r.last <= answered; });
}

void ErrorTraps::push() {
  forgetAnswered();
  // XNextRequest, not the macro: it counts the requests sent through XCB as well.
  open_.push_back(XNextRequest(display_));
}

void ErrorTraps::pop() {
  if (open_.empty()) return;
  const Range range{open_.back(), XNextRequest(display_) - 1};
  open_.pop_back();
  if (range.last >= range.first) closed_.push_back(range);
}

}  // namespace platform::x11
