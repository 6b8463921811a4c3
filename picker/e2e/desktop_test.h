#pragma once

// The base of the tests on a private X server, run once without and once with a window manager.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "test_session.h"
#include "x11_probe.h"
#include "x11_session.h"

namespace picker::e2e {

inline constexpr double kLong = 30;  // generous: a loaded two-core machine starts servers slowly

// A scratch directory (kept when the test fails), the server with the test's window manager, and a
// probe that sees the screen as a user does; on request a session bus of the test's own and the
// stand-in renderer in front. Every step asserts, so call it through ASSERT_NO_FATAL_FAILURE.
class DesktopTest : public ::testing::TestWithParam<WindowManager> {
 protected:
  // The scratch directory /tmp/NAME-XXXXXX, the server and the probe.
  void startDesktop(const std::string& name);
  // A session bus whose accessibility bus carries the renderer's focused element; env_ becomes the
  // exact environment of the children.
  void startSessionBus();
  // renderer-sim at (100, 100) with a client area of SIZE ("960x640"), holding the focus; render_ is
  // that client area on the root.
  void startRenderer(const std::string& size);
  // The renderer, the probe, the bus and the server go, in that order; the scratch directory too,
  // unless the test failed.
  void stopDesktop();
  // xdotool with ARGS against the server; it must succeed.
  void xdotool(std::vector<std::string> args);

  std::string scratch_;
  std::unique_ptr<XServer> server_;
  std::unique_ptr<X11Probe> probe_;
  std::unique_ptr<platform::linux_desktop::testing::TestSession> session_;
  std::map<std::string, std::string> env_;
  std::unique_ptr<Child> renderer_;
  unsigned long renderWindow_ = 0;
  Box render_{};
};

}  // namespace picker::e2e
