#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/child.h"
#include "support/x_server.h"

namespace tavisk::testing {

// A private desktop session for one test process: its own home, runtime and XDG folders, on
// request an X server of its own (Xvfb, no window manager), and a session bus (dbus-daemon). The
// accessibility bus launcher is started by the session bus on first use and keeps its state inside
// this session. Everything is stopped and reaped when the object goes.
class TestSession {
 public:
  enum class Display { Headless, Xvfb };
  explicit TestSession(Display display);
  ~TestSession();
  TestSession(const TestSession&) = delete;
  TestSession& operator=(const TestSession&) = delete;

  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }
  const std::string& busAddress() const { return busAddress_; }
  // The session's X display; "" when headless.
  const std::string& display() const { return display_; }
  const std::string& home() const { return home_; }
  // Points DISPLAY, DBUS_SESSION_BUS_ADDRESS, HOME and the XDG folders of this process here.
  void exportToEnvironment() const;
  // The environment a child started for this session should get.
  std::vector<std::string> environment() const;
  // Switches the desktop's accessibility on or off, as the settings do.
  bool setAccessibilityEnabled(bool enabled) const;

 private:
  bool startBus();
  bool ok_ = false;
  std::string error_;
  std::string home_;
  std::string display_;
  std::string busAddress_;
  std::unique_ptr<XServer> server_;
  std::unique_ptr<Child> bus_;
};

}  // namespace tavisk::testing
