#pragma once

#include <optional>
#include <vector>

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
  // Kept until the server announces another layout.
  const std::vector<Output>& outputs();
  std::vector<Output> readOutputs();

  Connection& connection_;
  std::vector<Output> outputs_;
  std::optional<std::uint64_t> outputsRead_;
};

// While the pointer is over one of our own windows, its crossing and motion events say where it
// is, and nothing is asked of the server; elsewhere the server is asked.
class X11Pointer : public desktop::Pointer {
 public:
  explicit X11Pointer(Connection& connection);
  ~X11Pointer() override;
  X11Pointer(const X11Pointer&) = delete;
  X11Pointer& operator=(const X11Pointer&) = delete;
  desktop::Point location() override;

 private:
  void observe(const XEvent& event);

  Connection& connection_;
  int observer_ = 0;
  Window over_ = 0;  // our window the pointer is known to be in, 0 when unknown
  Point inRoot_;
};

}  // namespace platform::x11
