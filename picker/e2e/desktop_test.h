#pragma once

// The base of the picker's tests on a private X server, run once without and once with a window
// manager: the desktop of every such test, and the stand-in renderer in front.

#include <memory>
#include <string>

#include "support/child.h"
#include "support/desktop_fixture.h"
#include "support/environment.h"
#include "support/wait_for.h"
#include "support/x11_probe.h"
#include "support/x_server.h"

namespace picker::e2e {

using tavisk::testing::Box;
using tavisk::testing::Child;
using tavisk::testing::CursorShot;
using tavisk::testing::exactEnvironment;
using tavisk::testing::Extents;
using tavisk::testing::kLong;
using tavisk::testing::waitFor;
using tavisk::testing::WindowManager;
using tavisk::testing::wmName;
using tavisk::testing::XInputEvents;
using tavisk::testing::XServer;

class DesktopTest : public tavisk::testing::DesktopFixture {
 protected:
  // The desktop, its probe ignoring X errors: the test process holds no other X connection, and a
  // window of the picker or the renderer that goes while the probe asks about it is no failure.
  void startDesktop(const std::string& name);
  // renderer-sim at (100, 100) with a client area of SIZE ("960x640"), holding the focus; render_ is
  // that client area on the root.
  void startRenderer(const std::string& size);
  // The renderer goes, then the rest of the desktop.
  void stopDesktop();

  std::unique_ptr<Child> renderer_;
  unsigned long renderWindow_ = 0;
  Box render_{};
};

}  // namespace picker::e2e
