#include "desktop_test.h"

#include <optional>

namespace picker::e2e {

void DesktopTest::startDesktop(const std::string& name) {
  DesktopFixture::startDesktop(name, tavisk::testing::XErrors::Ignored);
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
  DesktopFixture::stopDesktop();
}

}  // namespace picker::e2e
