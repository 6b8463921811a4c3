#pragma once

#include "connection.h"
#include "platform/desktop/displays.h"
#include "platform/desktop/pointer.h"

namespace platform::x11 {

// The screens are RandR's outputs with a CRTC; the display number is the output's id. Without
// RandR the whole root is one screen with the number 1.
class X11Displays : public desktop::Displays {
 public:
  explicit X11Displays(Connection& connection) : connection_(connection) {}
  std::uint32_t mainDisplayId() override;
  desktop::Rect displayBounds(std::uint32_t displayId) override;
  std::vector<desktop::Screen> screens() override;

 private:
  struct Output {
    std::uint32_t id;
    Rect inRoot;
  };
  std::vector<Output> outputs();

  Connection& connection_;
};

class X11Pointer : public desktop::Pointer {
 public:
  explicit X11Pointer(Connection& connection) : connection_(connection) {}
  desktop::Point location() override;

 private:
  Connection& connection_;
};

}  // namespace platform::x11
