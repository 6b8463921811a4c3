/*
 * Builds and takes down the desktop a test runs on, and runs xdotool against it. startDesktop()
 * must come before startSessionBus(), which reads the server's display, and env_ carries the
 * result to the children.
 */
#include "support/desktop_fixture.h"

#include <stdlib.h>

#include <filesystem>
#include <system_error>

#include "support/environment.h"

namespace tavisk::testing {

void DesktopFixture::startDesktop(const std::string& name, XErrors probeErrors) {
  std::string pattern = "/tmp/" + name + "-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  scratch_ = pattern;
  server_ = std::make_unique<XServer>(GetParam(), scratch_);
  ASSERT_TRUE(server_->ok()) << "no X server; see " << scratch_;
  probe_ = std::make_unique<X11Probe>(server_->display(), probeErrors);
  ASSERT_TRUE(probe_->ok());
  env_ = {{"DISPLAY", server_->display()}};
}

void DesktopFixture::startSessionBus() {
  session_ = std::make_unique<TestSession>(TestSession::Display::Headless);
  ASSERT_TRUE(session_->ok()) << session_->error();
  ASSERT_TRUE(session_->setAccessibilityEnabled(true));
  env_ = exactEnvironment(session_->environment(), server_->display());
}

void DesktopFixture::stopDesktop() {
  // The probe closes its connection while the server still runs, because Xlib ends the process
  // when it finds a connection broken.
  probe_.reset();
  session_.reset();
  server_.reset();
  std::error_code ignored;
  if (!scratch_.empty() && !HasFailure()) std::filesystem::remove_all(scratch_, ignored);
}

void DesktopFixture::xdotool(std::vector<std::string> args) {
  args.insert(args.begin(), "xdotool");
  Child tool(Child::Options{args, env_, false, false, "", {}});
  // A timeout gives an empty optional, which differs from 0 and so fails like a bad exit code.
  ASSERT_EQ(tool.wait(kLong), 0);
}

}  // namespace tavisk::testing
