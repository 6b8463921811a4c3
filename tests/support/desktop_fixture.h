#pragma once

// The base of the tests on a private X server, run once without and once with a window manager.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/child.h"
#include "support/test_session.h"
#include "support/x11_probe.h"
#include "support/x_server.h"

namespace tavisk::testing {

inline constexpr double kLong = 30;  // generous: a loaded two-core machine starts servers slowly

// A scratch directory (kept when the test fails), the server with the test's window manager, and a
// probe that sees the screen as a user does; on request a session bus of the test's own. Every step
// asserts, so call it through ASSERT_NO_FATAL_FAILURE.
class DesktopFixture : public ::testing::TestWithParam<WindowManager> {
 protected:
  // The scratch directory /tmp/NAME-XXXXXX, the server and the probe, which treats X errors as
  // `probeErrors` says.
  void startDesktop(const std::string& name, XErrors probeErrors = XErrors::Kept);
  // A session bus whose accessibility bus is switched on; env_ becomes the exact environment of the
  // children.
  void startSessionBus();
  // The probe, the bus and the server go, in that order; the scratch directory too, unless the test
  // failed.
  void stopDesktop();
  // xdotool with ARGS against the server; it must succeed.
  void xdotool(std::vector<std::string> args);

  std::string scratch_;
  std::unique_ptr<XServer> server_;
  std::unique_ptr<X11Probe> probe_;
  std::unique_ptr<TestSession> session_;
  std::map<std::string, std::string> env_;
};

}  // namespace tavisk::testing
