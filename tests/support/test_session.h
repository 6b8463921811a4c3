#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "base/child_process.h"

namespace platform::linux_desktop::testing {

// A private desktop session for one test process: its own home and runtime folders, an X server
// on a free display (Xvfb) and a session bus (dbus-daemon). The accessibility bus launcher is
// started by the session bus on first use and keeps its state inside this session. Everything is
// stopped and reaped when the object goes.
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
  const std::string& display() const { return display_; }
  const std::string& home() const { return home_; }
  // Points DISPLAY, DBUS_SESSION_BUS_ADDRESS, HOME and the XDG folders of this process here.
  void exportToEnvironment() const;
  // The environment a child started for this session should get.
  std::vector<std::string> environment() const;
  // Switches the desktop's accessibility on or off, as the settings do.
  bool setAccessibilityEnabled(bool enabled) const;

 private:
  bool startXvfb();
  bool startBus();
  bool ok_ = false;
  std::string error_;
  std::string home_;
  std::string display_;
  std::string busAddress_;
  base::ChildProcess xvfb_;
  base::ChildProcess bus_;
};

// The displays a test's X server may take: from TAVISK_TEST_DISPLAYS ("150-179"), so that test
// runs side by side keep to numbers of their own, tried in order; without it one empty name, and
// the server picks any free display itself.
std::vector<std::string> testDisplayNames();

// Spawns a program with the environment; standard output and error go to the files (or stay).
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
            const std::string& outPath = "", const std::string& errPath = "");
// Waits for the child up to the timeout; kills it (SIGKILL) when it is still running then.
// Answers the exit status, or -1 when it did not exit by itself.
int waitChild(pid_t pid, double timeoutSeconds);
void stopChild(pid_t pid);

}  // namespace platform::linux_desktop::testing
