// The desktop model on Xvfb without a window manager: the frontmost application by its one rule as
// the focus goes everywhere the X server lets it, and the errors of requests about windows that
// went, each trapped with its request and none beyond.
#include "desktop_model.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "error_traps.h"
#include "support/child.h"
#include "support/x_server.h"

// After the others: Xlib's macros (None, Success) clash with their names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace platform::x11 {
namespace {

using tavisk::testing::Child;
using tavisk::testing::WindowManager;
using tavisk::testing::XServer;

// The link of a program that owns its connection, as the view-picker's is.
class OwnLink : public DesktopLink {
 public:
  explicit OwnLink(Display* display) : display_(display), traps_(display) {}
  void trapErrors() override { traps_.push(); }
  void untrapErrors() override { traps_.pop(); }
  void selectEvents(Window window, long mask) override {
    masks_[window] |= mask;
    XSelectInput(display_, window, masks_[window]);
  }
  bool ownsWindow(Window) const override { return false; }
  ErrorTraps& traps() { return traps_; }

 private:
  Display* display_;
  ErrorTraps traps_;
  std::map<Window, long> masks_;
};

// Where the pointer rests: on the renderer's window, on ours, or on the bare root.
enum class Pointer { OnRenderer, OnMine, Bare };
enum class FocusOn { Renderer, FreshWindowOfMine, Nothing, Root, ThePointer };
// What _NET_ACTIVE_WINDOW names.
enum class Active { Unnamed, Renderer };
enum class Owner { Renderer, Mine, Nobody };

struct Step {
  const char* name;
  FocusOn focus;
  Pointer pointer;
  Active active;
  Owner frontmost;
};

// Taken in this order on one model: each answer must follow the focus from the step before, with
// nothing else happening on the desktop.
const Step kSteps[] = {
    {"a window has the keys", FocusOn::Renderer, Pointer::Bare, Active::Unnamed, Owner::Renderer},
    {"None sends them nowhere, wherever the pointer is", FocusOn::Nothing, Pointer::OnRenderer, Active::Unnamed, Owner::Nobody},
    {"the root with the pointer on the bare root", FocusOn::Root, Pointer::Bare, Active::Unnamed, Owner::Nobody},
    {"from the root straight to a window never focused", FocusOn::FreshWindowOfMine, Pointer::Bare, Active::Unnamed, Owner::Mine},
    {"the root hands the keys to the window under the pointer", FocusOn::Root, Pointer::OnRenderer, Active::Unnamed,
     Owner::Renderer},
    {"PointerRoot likewise", FocusOn::ThePointer, Pointer::OnMine, Active::Unnamed, Owner::Mine},
    {"PointerRoot over the bare root", FocusOn::ThePointer, Pointer::Bare, Active::Unnamed, Owner::Nobody},
    {"the keyboard's owner before the active window", FocusOn::FreshWindowOfMine, Pointer::Bare, Active::Renderer, Owner::Mine},
    {"the active window when the keys go nowhere", FocusOn::Nothing, Pointer::Bare, Active::Renderer, Owner::Renderer},
    {"the active window before the pointer", FocusOn::ThePointer, Pointer::OnMine, Active::Renderer, Owner::Renderer},
    {"back to a window from the pointer", FocusOn::FreshWindowOfMine, Pointer::OnRenderer, Active::Unnamed, Owner::Mine},
};

class DesktopModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/desktop-model-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    scratch_ = pattern;
    server_ = std::make_unique<XServer>(WindowManager::Bare, scratch_);
    if (!server_->ok()) GTEST_SKIP() << "no Xvfb";
    renderer_ = std::make_unique<Child>(Child::Options{
        {RENDERER_SIM, "--at", "50,50", "--size", "400x300"}, {{"DISPLAY", server_->display()}}, true, true, "", {}});
    std::optional<std::string> line = renderer_->readLine(30);
    ASSERT_TRUE(line) << "renderer-sim did not come up";
    ASSERT_EQ(std::sscanf(line->c_str(), "render %lu", &renderWindow_), 1);
    user_ = XOpenDisplay(server_->display().c_str());
    ASSERT_NE(user_, nullptr);
    mine_ = mapWindow(600, 100, 200, 200);
    // Made before the model starts, so that nothing but the focus itself tells of its coming.
    for (int i = 0; i < 4; ++i) neverFocused_.push_back(mapWindow(850, 100 + 30 * i, 20, 20));
    modelDisplay_ = XOpenDisplay(server_->display().c_str());
    ASSERT_NE(modelDisplay_, nullptr);
    link_ = std::make_unique<OwnLink>(modelDisplay_);
    model_ = std::make_unique<DesktopModel>(modelDisplay_, *link_);
  }
  void TearDown() override {
    model_.reset();
    link_.reset();
    if (modelDisplay_) XCloseDisplay(modelDisplay_);
    if (user_) XCloseDisplay(user_);
    renderer_.reset();
    server_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(scratch_, ignored);
  }

  Window mapWindow(int x, int y, int width, int height) {
    Window window = XCreateSimpleWindow(user_, DefaultRootWindow(user_), x, y, width, height, 0, 0, 0x808080);
    XMapWindow(user_, window);
    XSync(user_, False);
    return window;
  }

  // The model takes in every event of what was done so far, as a program's loop would.
  void pump() {
    XSync(modelDisplay_, False);
    while (XPending(modelDisplay_) > 0) {
      XEvent event;
      XNextEvent(modelDisplay_, &event);
      model_->handle(event);
    }
  }

  void apply(const Step& step) {
    Window root = DefaultRootWindow(user_);
    const int x = step.pointer == Pointer::OnRenderer ? 200 : step.pointer == Pointer::OnMine ? 700 : 1100;
    const int y = step.pointer == Pointer::Bare ? 700 : 200;
    XWarpPointer(user_, None, root, 0, 0, 0, 0, x, y);
    Atom active = XInternAtom(user_, "_NET_ACTIVE_WINDOW", False);
    if (step.active == Active::Renderer) {
      unsigned long value = renderWindow_;
      XChangeProperty(user_, root, active, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&value), 1);
    } else {
      XDeleteProperty(user_, root, active);
    }
    Window target = root;
    switch (step.focus) {
      case FocusOn::Renderer: target = renderWindow_; break;
      case FocusOn::FreshWindowOfMine: target = neverFocused_.at(fresh_++); break;
      case FocusOn::Nothing: target = None; break;
      case FocusOn::Root: target = root; break;
      case FocusOn::ThePointer: target = PointerRoot; break;
    }
    XSetInputFocus(user_, target, RevertToParent, CurrentTime);
    XSync(user_, False);
  }

  std::optional<pid_t> pidOf(Owner owner) const {
    if (owner == Owner::Renderer) return renderer_->pid();
    if (owner == Owner::Mine) return ::getpid();
    return std::nullopt;
  }

  std::string scratch_;
  std::unique_ptr<XServer> server_;
  std::unique_ptr<Child> renderer_;
  unsigned long renderWindow_ = 0;
  Display* user_ = nullptr;
  Window mine_ = 0;
  std::vector<Window> neverFocused_;
  std::size_t fresh_ = 0;
  Display* modelDisplay_ = nullptr;
  std::unique_ptr<OwnLink> link_;
  std::unique_ptr<DesktopModel> model_;
};

TEST_F(DesktopModelTest, TheFrontmostApplicationFollowsTheFocusWhereverItGoes) {
  // The renderer has the focus from its start; the model has read it once.
  pump();
  ASSERT_EQ(model_->frontmostPid(), renderer_->pid());
  for (const Step& step : kSteps) {
    SCOPED_TRACE(step.name);
    apply(step);
    pump();
    EXPECT_EQ(model_->frontmostPid(), pidOf(step.frontmost));
    // Asked again with nothing changed, it says the same.
    EXPECT_EQ(model_->frontmostPid(), pidOf(step.frontmost));
  }
  EXPECT_EQ(link_->traps().unexpectedErrors(), 0u);
}

// Windows that went before the model heard of them are read, watched and asked for their owners
// like any other: every error those requests meet is trapped with its request, and they read as
// gone. An error outside every bracket is still seen.
TEST_F(DesktopModelTest, ErrorsOfWindowsThatWentAreTrappedPerRequestAndNoOthers) {
  std::vector<Window> went;
  for (int i = 0; i < 20; ++i) went.push_back(mapWindow(10 + i, 500, 30, 30));
  for (Window window : went) XDestroyWindow(user_, window);
  XSync(user_, False);
  model_->refresh(went);
  for (Window window : went) {
    EXPECT_TRUE(model_->state(window).gone) << window;
    // The X Resource extension still names the client that made the window.
    model_->ownerPid(window);
  }
  pump();
  EXPECT_EQ(link_->traps().unexpectedErrors(), 0u);

  XSelectInput(modelDisplay_, went.front(), PropertyChangeMask);
  XSync(modelDisplay_, False);
  EXPECT_EQ(link_->traps().unexpectedErrors(), 1u);
}

}  // namespace
}  // namespace platform::x11
