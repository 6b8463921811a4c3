#include "desktop_test.h"

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <system_error>

namespace picker::e2e {

using platform::linux_desktop::testing::TestSession;

void DesktopTest::startDesktop(const std::string& name) {
  std::string pattern = "/tmp/" + name + "-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  scratch_ = pattern;
  server_ = std::make_unique<XServer>(GetParam(), scratch_);
  ASSERT_TRUE(server_->ok()) << "no X server; see " << scratch_;
  probe_ = std::make_unique<X11Probe>(server_->display());
  ASSERT_TRUE(probe_->ok());
  env_ = {{"DISPLAY", server_->display()}};
}

void DesktopTest::startSessionBus() {
  session_ = std::make_unique<TestSession>(TestSession::Display::Headless);
  ASSERT_TRUE(session_->ok()) << session_->error();
  ASSERT_TRUE(session_->setAccessibilityEnabled(true));
  env_ = exactEnvironment(session_->environment(), server_->display());
}

void DesktopTest::startRenderer(const std::string& size) {
  renderer_ = std::make_unique<Child>(
      Child::Options{{RENDERER_SIM, "--at", "100,100", "--size", size}, env_, true, true, scratch_ + "/renderer.err", {}});
  std::optional<std::string> line = renderer_->readLine(kLong);
  ASSERT_TRUE(line && line->rfind("render ", 0) == 0) << line.value_or("(nothing)");
  renderWindow_ = std::stoul(line->substr(7));
  // A window manager still starting up adopts the window without focusing it, and refuses an
  // application's own request: ask as a pager does, until the focus holds.
  bool focused = false;
  for (int attempt = 0; attempt < 5 && !focused; ++attempt) {
    focused = waitFor([&] { return probe_->focusIsIn(renderWindow_); }, 2);
    if (!focused) xdotool({"windowactivate", std::to_string(renderWindow_)});
  }
  ASSERT_TRUE(focused) << "the renderer never got the focus: it is on " << probe_->focusWindow() << ", not on "
                       << renderWindow_;
  std::optional<Box> box = probe_->rootGeometry(renderWindow_);
  ASSERT_TRUE(box);
  render_ = *box;
}

void DesktopTest::stopDesktop() {
  renderer_.reset();
  probe_.reset();
  session_.reset();
  server_.reset();
  std::error_code ignored;
  if (!scratch_.empty() && !HasFailure()) std::filesystem::remove_all(scratch_, ignored);
}

void DesktopTest::xdotool(std::vector<std::string> args) {
  args.insert(args.begin(), "xdotool");
  Child tool(Child::Options{args, env_, false, false, "", {}});
  ASSERT_EQ(tool.wait(kLong), 0);
}

}  // namespace picker::e2e
