#pragma once

// What the host's end-to-end tests share: an X server of the test's own (with openbox or bare), a
// scratch folder and a probe connection, and the host driven line by line. The host is the build's:
// host-sim (GTK) in the GTK build, host-appkit (AppKit on GNUstep) in the AppKit build; both speak
// the same line protocol, so the same tests run against either.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/child.h"
#include "support/gnustep_session.h"
#include "support/wait_for.h"
#include "support/x11_probe.h"
#include "support/x_server.h"

namespace panel_tests {

using nlohmann::json;
using tavisk::testing::Child;
using tavisk::testing::waitFor;
using tavisk::testing::WindowManager;
using tavisk::testing::wmName;
using tavisk::testing::X11Probe;
using tavisk::testing::XServer;

// Generous: a loaded two-core machine starts servers and web views slowly.
inline constexpr double kSettle = 15.0;

// The host the tests drive (HOST_PROGRAM), and the toolkit that draws its windows.
enum class HostKind { Gtk, AppKit };
#if HOST_APPKIT
inline constexpr HostKind kHostKind = HostKind::AppKit;
#else
inline constexpr HostKind kHostKind = HostKind::Gtk;
#endif
inline constexpr const char* kHostProgram = HOST_PROGRAM;
// The title of the host's colour dialog as the toolkit sets it.
inline constexpr const char* kColourDialogTitle = kHostKind == HostKind::AppKit ? "Colors" : "Select Color";

// One host: started with the arguments after its path, ready once it has announced its windows.
class HostProcess {
 public:
  HostProcess(const std::string& display, const std::string& log, const std::vector<std::string>& args);
  bool ready() const { return pid_ != 0; }
  int pid() const { return pid_; }
  // The X window of the host window by its protocol name ("main", "panel"); 0 when unknown.
  unsigned long window(const std::string& name) const;
  Child& child() { return *child_; }

  // One command and its answer line; an empty object when the host did not answer.
  json ask(const std::string& command);
  // The result of an export's call, which must succeed.
  json result(const std::string& command);

 private:
  std::unique_ptr<Child> child_;
  int pid_ = 0;
  std::map<std::string, unsigned long> windows_;
};

class HostDesktop : public ::testing::TestWithParam<WindowManager> {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::map<std::string, std::string> env() const { return {{"DISPLAY", server_->display()}}; }
  void click(int x, int y);
  // Saves the screen under the test target's artifact folder, named for the window manager too.
  void screenshot(const std::string& name);

  std::string scratch_;
  std::unique_ptr<XServer> server_;
  std::unique_ptr<X11Probe> probe_;
#if HOST_APPKIT
  // The hosts' GNUstep applications share this case's session, and no other case's. It goes with
  // the fixture, after the hosts the derived fixtures own.
  std::unique_ptr<tavisk::testing::GnustepSession> gnustep_;
#endif
};

}  // namespace panel_tests
