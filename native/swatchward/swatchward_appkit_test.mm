// The shipped guard in an AppKit host: this test process is the host, on GNUstep's AppKit and an X
// server of its own. It brings the real shared NSColorPanel forward the ways AppKit and a user do,
// and looks at the screen through a connection of its own.
#include <gtest/gtest.h>
#import <AppKit/AppKit.h>
#import <GNUstepGUI/GSDisplayServer.h>
#include <dlfcn.h>
#include <objc/runtime.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "guard_library.h"
#include "support/child.h"
#include "support/file_text.h"
#include "support/x11_probe.h"
#include "support/x_server.h"

namespace {

using tavisk::testing::Child;
using tavisk::testing::WindowManager;
using tavisk::testing::X11Probe;
using tavisk::testing::XServer;

const GuardLibrary& guard() { return loadGuardLibrary(SWATCHWARD_PATH); }

// Runs the application's event loop for a while, or until the condition holds.
bool pumpUntil(const std::function<bool()>& condition, double seconds) {
  const double deadline = platform::uptimeSeconds() + seconds;
  while (platform::uptimeSeconds() < deadline) {
    NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
    NSEvent* event = [NSApp nextEventMatchingMask:NSAnyEventMask
                                        untilDate:[NSDate dateWithTimeIntervalSinceNow:0.01]
                                           inMode:NSDefaultRunLoopMode
                                          dequeue:YES];
    if (event != nil) [NSApp sendEvent:event];
    [pool release];
    if (condition && condition()) return true;
  }
  return condition && condition();
}

void pump(double seconds) { pumpUntil(nullptr, seconds); }

// The X server and the application of this process. GNUstep connects to one display for the life of
// the process, so the first case decides the window manager; ctest runs every case in a process of
// its own.
struct Desktop {
  WindowManager wm;
  std::string scratch;
  std::unique_ptr<XServer> server;
  std::unique_ptr<X11Probe> probe;
};

Desktop* desktop = nullptr;

// The server and its window manager go with the last case, before the process ends; their logs stay
// when a case failed.
class DesktopEnd : public ::testing::Environment {
 public:
  void TearDown() override {
    if (desktop == nullptr) return;
    const std::string scratch = desktop->scratch;
    delete desktop;
    desktop = nullptr;
    std::error_code ignored;
    if (::testing::UnitTest::GetInstance()->Passed()) std::filesystem::remove_all(scratch, ignored);
  }
};

[[maybe_unused]] ::testing::Environment* const desktopEnd = ::testing::AddGlobalTestEnvironment(new DesktopEnd);

bool startDesktop(WindowManager wm) {
  // What the application makes as it starts lives as long as the process.
  [[NSAutoreleasePool alloc] init];
  std::string pattern = "/tmp/swatchward-appkit-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return false;
  desktop = new Desktop{wm, pattern, std::make_unique<XServer>(wm, pattern), nullptr};
  if (!desktop->server->ok()) return false;
  ::setenv("DISPLAY", desktop->server->display().c_str(), 1);
  [NSApplication sharedApplication];
  [NSApp finishLaunching];
  desktop->probe = std::make_unique<X11Probe>(desktop->server->display());
  return NSApp != nil && desktop->probe->ok();
}

// How a host brings a window forward; each is one of the four methods the guard replaces.
struct Ordering {
  const char* name;
  void (*call)(NSWindow* window);
};

const Ordering orderings[] = {
    {"orderWindow:relativeTo:", [](NSWindow* w) { [w orderWindow:NSWindowAbove relativeTo:0]; }},
    {"orderFront:", [](NSWindow* w) { [w orderFront:nil]; }},
    {"makeKeyAndOrderFront:", [](NSWindow* w) { [w makeKeyAndOrderFront:nil]; }},
    {"orderFrontRegardless", [](NSWindow* w) { [w orderFrontRegardless]; }},
};

// How a host takes a window off screen; never held back.
const Ordering orderingsOut[] = {
    {"orderOut:", [](NSWindow* w) { [w orderOut:nil]; }},
    {"orderWindow:NSWindowOut", [](NSWindow* w) { [w orderWindow:NSWindowOut relativeTo:0]; }},
};

// How a user's click on a colour well brings up the shared panel.
enum class WellClick { Activate, PerformClick };

struct WellClickRow {
  const char* name;
  WellClick how;
};

const WellClickRow wellClicks[] = {
    {"activate:YES", WellClick::Activate},
    {"performClick:", WellClick::PerformClick},
};

class GuardOnAppKit : public ::testing::TestWithParam<WindowManager> {
 protected:
  void SetUp() override {
    static const bool up = startDesktop(GetParam());
    ASSERT_TRUE(up) << "no desktop; see " << (desktop != nullptr ? desktop->scratch : "/tmp");
    if (desktop->wm != GetParam()) {
      GTEST_SKIP() << "this process is on the " << wmName(desktop->wm)
                   << " display; GNUstep keeps its first display, run this case alone (as ctest does)";
    }
    ASSERT_NE(guard().begin, nullptr) << dlerror();
    pool_ = [[NSAutoreleasePool alloc] init];
    guard().end();
  }

  void TearDown() override {
    if (pool_ == nil) return;
    guard().end();
    if ([NSColorPanel sharedColorPanelExists]) [[NSColorPanel sharedColorPanel] orderOut:nil];
    for (NSWindow* window : windows_) {
      [window orderOut:nil];
      [window release];
    }
    windows_.clear();
    pump(0.1);
    [pool_ release];
  }

  X11Probe& probe() { return *desktop->probe; }

  static NSColorPanel* sharedPanel() { return [NSColorPanel sharedColorPanel]; }

  // The window's X window, from GNUstep's X11 back end (its titles are UTF8_STRING, which XFetchName
  // does not read).
  static unsigned long xid(NSWindow* window) {
    return reinterpret_cast<unsigned long>([GSCurrentServer() windowDevice:static_cast<int>([window windowNumber])]);
  }

  // Whether the window is on the X screen, as a user sees it.
  bool onScreen(NSWindow* window) {
    pump(0.05);
    const unsigned long id = xid(window);
    return id != 0 && probe().viewable(id);
  }

  bool waitOnScreen(NSWindow* window, bool wanted, double seconds = 10) {
    return pumpUntil([&] { return onScreen(window) == wanted; }, seconds);
  }

  // The shared panel's state as AppKit, the guard and the X server see it; a panel off screen has
  // stayed off for a while.
  void expectPanelShown(bool shown) {
    EXPECT_EQ([sharedPanel() isVisible], shown ? YES : NO);
    EXPECT_EQ(guard().visible(), shown ? 1 : 0);
    if (shown) {
      EXPECT_TRUE(waitOnScreen(sharedPanel(), true)) << "on screen";
      return;
    }
    pump(0.3);
    EXPECT_FALSE(onScreen(sharedPanel())) << "off screen";
  }

  NSWindow* keep(NSWindow* window) {
    windows_.push_back(window);
    return window;
  }

  NSWindow* plainWindow(const char* title, NSRect frame) {
    NSWindow* window = keep([[NSWindow alloc] initWithContentRect:frame
                                                        styleMask:NSTitledWindowMask
                                                          backing:NSBackingStoreBuffered
                                                            defer:NO]);
    [window setTitle:[NSString stringWithUTF8String:title]];
    return window;
  }

  // Every ordering-in of `other` goes through while the guard holds the shared panel back.
  void expectUnaffected(NSWindow* other) {
    ASSERT_NE(other, static_cast<NSWindow*>(sharedPanel()));
    ASSERT_EQ(guard().hold(1), 1);
    for (const Ordering& ordering : orderings) {
      SCOPED_TRACE(ordering.name);
      const std::int64_t before = guard().blocked();
      ordering.call(other);
      EXPECT_EQ(guard().blocked(), before);
      EXPECT_TRUE([other isVisible]);
      EXPECT_TRUE(waitOnScreen(other, true));
      [other orderOut:nil];
      EXPECT_TRUE(waitOnScreen(other, false));
    }
    EXPECT_EQ(guard().visible(), 0);
  }

  static void click(NSColorWell* well, WellClick how) {
    switch (how) {
      case WellClick::Activate: [well activate:YES]; return;
      case WellClick::PerformClick: [well performClick:nil]; return;
    }
  }

  std::string artifact(const std::string& name) {
    std::filesystem::create_directories(ARTIFACT_DIR);
    return std::string(ARTIFACT_DIR) + "/" + wmName(GetParam()) + "-" + name;
  }

  NSAutoreleasePool* pool_ = nil;
  std::vector<NSWindow*> windows_;
};

TEST_P(GuardOnAppKit, EveryOrderingInOfTheSharedPanelIsSwallowedAndCountedThenGoesThroughAfterTheGuard) {
  NSColorPanel* panel = sharedPanel();
  for (const Ordering& ordering : orderings) {
    SCOPED_TRACE(ordering.name);
    ASSERT_EQ(guard().begin(3), 1);
    // Counts are read right around the calls, so that they measure these calls alone.
    std::int64_t before = guard().blocked();
    ordering.call(panel);
    EXPECT_EQ(guard().blocked() - before, 1) << "the call is counted once";
    expectPanelShown(false);
    before = guard().blocked();
    ordering.call(panel);
    EXPECT_EQ(guard().blocked() - before, 1);

    guard().end();
    before = guard().blocked();
    ordering.call(panel);
    EXPECT_EQ(guard().blocked(), before) << "calls outside the guard are not counted";
    expectPanelShown(true);
    [panel orderOut:nil];
    expectPanelShown(false);
  }
}

// NSWindow's own orderWindow:relativeTo:, past the replacement on the panel's class: a panel on
// screen while the guard holds, to take off screen.
void showPastTheGuard(NSWindow* window) {
  using OrderWindow = void (*)(id, SEL, NSWindowOrderingMode, NSInteger);
  SEL selector = @selector(orderWindow:relativeTo:);
  IMP own = method_getImplementation(class_getInstanceMethod([NSWindow class], selector));
  reinterpret_cast<OrderWindow>(reinterpret_cast<void (*)()>(own))(window, selector, NSWindowAbove, 0);
}

TEST_P(GuardOnAppKit, OrderingOutIsNeverSwallowedNorCounted) {
  NSColorPanel* panel = sharedPanel();
  [panel orderFront:nil];
  expectPanelShown(true);
  // Arming takes the open panel off screen through the replaced orderWindow:relativeTo:. Counts are
  // read right around the calls, so that they measure these calls and nothing the event loop does.
  std::int64_t before = guard().blocked();
  ASSERT_EQ(guard().hold(1), 1);
  EXPECT_EQ(guard().blocked(), before);
  expectPanelShown(false);
  for (const Ordering& out : orderingsOut) {
    SCOPED_TRACE(out.name);
    showPastTheGuard(panel);
    expectPanelShown(true);
    before = guard().blocked();
    out.call(panel);
    EXPECT_EQ(guard().blocked(), before);
    expectPanelShown(false);
  }
  EXPECT_EQ(guard().active(), 1);
}

TEST_P(GuardOnAppKit, OtherWindowsAreNotAffected) {
  expectUnaffected(plainWindow("Plain window", NSMakeRect(40, 300, 300, 200)));
  NSPanel* panel = [[NSPanel alloc] initWithContentRect:NSMakeRect(400, 300, 200, 150)
                                              styleMask:NSTitledWindowMask
                                                backing:NSBackingStoreBuffered
                                                  defer:NO];
  [panel setTitle:@"Plain panel"];
  expectUnaffected(keep(panel));
}

// A second panel of the colour panel's class, made through NSWindow's initialiser: the guard keeps
// back only the shared one.
TEST_P(GuardOnAppKit, AnotherColourPanelIsNotAffected) {
  NSColorPanel* second = [[NSColorPanel alloc] initWithContentRect:NSMakeRect(500, 100, 240, 200)
                                                         styleMask:NSTitledWindowMask
                                                           backing:NSBackingStoreBuffered
                                                             defer:NO];
  [second setTitle:@"Second colours"];
  ASSERT_TRUE([second isKindOfClass:[NSColorPanel class]]);
  expectUnaffected(keep(second));
}

TEST_P(GuardOnAppKit, AnotherColourPanelFromAllocInit_SkippedWhereInitGivesTheSharedPanel) {
  NSColorPanel* shared = sharedPanel();
  NSColorPanel* second = [[NSColorPanel alloc] init];
  if (second == shared) {
    [second release];
    GTEST_SKIP() << "-[NSColorPanel init] returns the shared panel here (GNUstep): no second panel comes of it";
  }
  [second setTitle:@"Second colours"];
  expectUnaffected(keep(second));
}

TEST_P(GuardOnAppKit, AClickOnAColourWellOpensNothingWhileGuardedAndThePanelAfterTheEnd) {
  NSWindow* host = plainWindow("Host", NSMakeRect(40, 400, 320, 200));
  NSColorWell* well = [[NSColorWell alloc] initWithFrame:NSMakeRect(20, 20, 80, 50)];
  [[host contentView] addSubview:well];
  [well release];
  [host orderFront:nil];
  ASSERT_TRUE(waitOnScreen(host, true));
  // In a process of its own (as ctest runs it) there is no panel yet: the well makes the shared
  // panel on its first click, right before ordering it in.
  for (const WellClickRow& way : wellClicks) {
    SCOPED_TRACE(way.name);
    ASSERT_EQ(guard().hold(1), 1);
    const std::int64_t before = guard().blocked();
    click(well, way.how);
    expectPanelShown(false);
    EXPECT_GE(guard().blocked() - before, 1) << "the well's ordering call was swallowed";
    [well deactivate];

    guard().end();
    click(well, way.how);
    expectPanelShown(true);
    EXPECT_TRUE([well isActive]);
    [well deactivate];
    [sharedPanel() orderOut:nil];
    expectPanelShown(false);
  }

  // The panel as the user sees it once the guard has ended.
  ASSERT_EQ(guard().begin(3), 1);
  click(well, WellClick::PerformClick);
  expectPanelShown(false);
  // A second click on an active well deactivates it.
  [well deactivate];
  guard().end();
  click(well, WellClick::PerformClick);
  expectPanelShown(true);
  pump(0.5);
  EXPECT_TRUE(probe().screenshot(artifact("colour-panel-after-guard.png")));
}

// The deadline on the real clock: swallowed before it passes, shown after.
TEST_P(GuardOnAppKit, TheDeadlinePassesOnTheRealClock) {
  NSColorPanel* panel = sharedPanel();
  const std::int64_t before = guard().blocked();
  const double armed = platform::uptimeSeconds();
  ASSERT_EQ(guard().begin(0.3), 1);
  EXPECT_EQ(guard().active(), 1);
  [panel orderFront:nil];
  EXPECT_EQ(guard().blocked() - before, 1);
  EXPECT_FALSE([panel isVisible]);

  ASSERT_TRUE(pumpUntil([] { return guard().active() == 0; }, 2));
  EXPECT_GE(platform::uptimeSeconds() - armed, 0.3);
  [panel orderFront:nil];
  expectPanelShown(true);
  EXPECT_EQ(guard().blocked() - before, 1);
}

BOOL raiseFault(id, SEL) {
  [NSException raise:NSInternalInconsistencyException format:@"raised by the test"];
  return NO;
}

// A method of the class that raises while the object lives, as AppKit may; afterwards it answers as
// before (the class keeps a method of its own that runs the earlier implementation).
class RaisingMethod {
 public:
  RaisingMethod(Class cls, SEL selector) : cls_(cls), selector_(selector) {
    Method method = class_getInstanceMethod(cls, selector);
    original_ = method_getImplementation(method);
    IMP raising = reinterpret_cast<IMP>(reinterpret_cast<void (*)()>(&raiseFault));
    if (!class_addMethod(cls, selector, raising, method_getTypeEncoding(method))) method_setImplementation(method, raising);
  }
  ~RaisingMethod() { method_setImplementation(class_getInstanceMethod(cls_, selector_), original_); }
  RaisingMethod(const RaisingMethod&) = delete;
  RaisingMethod& operator=(const RaisingMethod&) = delete;

 private:
  Class cls_;
  SEL selector_;
  IMP original_ = nullptr;
};

// The shipped library, as built for the host: an Objective-C exception raised inside an export or
// inside the guard's decision in a replaced method becomes the refusal value or lets the call go
// through; it never reaches the caller.
TEST_P(GuardOnAppKit, AnExceptionRaisedInsideTheGuardNeverReachesTheHost) {
  NSColorPanel* panel = sharedPanel();
  [panel orderFront:nil];
  expectPanelShown(true);
  {
    RaisingMethod visible([NSColorPanel class], @selector(isVisible));
    EXPECT_EQ(guard().visible(), 0) << "the refusal value";
  }
  EXPECT_EQ(guard().visible(), 1);
  [panel orderOut:nil];
  expectPanelShown(false);
  ASSERT_EQ(guard().hold(1), 1);

  bool escaped = false;
  const std::int64_t before = guard().blocked();
  {
    // Asked by every decision and by arming; no pumping here, where AppKit would ask it too.
    RaisingMethod exists(object_getClass([NSColorPanel class]), @selector(sharedColorPanelExists));
    @try {
      EXPECT_EQ(guard().hold(1), 0) << "arming raised inside: refused";
      [panel orderFront:nil];
    } @catch (id caught) {
      (void)caught;
      escaped = true;
    }
  }
  EXPECT_FALSE(escaped);
  EXPECT_EQ(guard().blocked(), before) << "a decision that failed holds nothing back";
  expectPanelShown(true);
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, GuardOnAppKit, ::testing::Values(WindowManager::Openbox, WindowManager::Bare),
    [](const auto& row) { return wmName(row.param); });

// What a host that never showed the colour panel must be able to count on, in a process of its own
// whose application is fresh: asking creates no panel, and arming off the main thread is refused
// and installs nothing.
// Runs the disabled case `name` of this program in a process of its own on `display` ("" for none),
// and expects it to pass.
void runAlone(const std::string& name, const std::string& display, const std::string& scratch) {
  Child::Options options;
  options.args = {"/proc/self/exe", "--gtest_also_run_disabled_tests", "--gtest_filter=" + name};
  options.env = {{"DISPLAY", display}};
  options.errPath = scratch + "/alone.err";
  options.outPath = scratch + "/alone.out";
  Child alone(options);
  EXPECT_EQ(alone.wait(60), 0) << "see " << scratch;
  EXPECT_NE(tavisk::testing::fileText(options.outPath).find("[  PASSED  ] 1 test."), std::string::npos) << "see " << scratch;
}

std::string scratchFolder() {
  std::string pattern = "/tmp/swatchward-appkit-alone-XXXXXX";
  return ::mkdtemp(pattern.data()) != nullptr ? pattern : "";
}

TEST(GuardInAFreshHost, VisibleCreatesNoPanelAndArmingOffTheMainThreadInstallsNothing) {
  const std::string scratch = scratchFolder();
  ASSERT_FALSE(scratch.empty());
  XServer server(WindowManager::Bare, scratch);
  ASSERT_TRUE(server.ok());
  runAlone("GuardInAFreshHost.DISABLED_Alone", server.display(), scratch);
  if (!HasFailure()) std::filesystem::remove_all(scratch);
}

// A host without an application (no window server reached): the guard loads, arms and answers,
// and leaves the colour panel's class as it is.
TEST(GuardWithoutApplication, LoadsAndAnswersAndInstallsNothing) {
  const std::string scratch = scratchFolder();
  ASSERT_FALSE(scratch.empty());
  runAlone("GuardWithoutApplication.DISABLED_Alone", "", scratch);
  if (!HasFailure()) std::filesystem::remove_all(scratch);
}

// Whether NSColorPanel has a method of its own for the selector: the guard's replacement.
bool replacedOnPanelClass(const char* selector) {
  unsigned int count = 0;
  // Looked up without a message, which would initialise the class.
  Method* methods = class_copyMethodList(objc_getClass("NSColorPanel"), &count);
  bool own = false;
  for (unsigned int i = 0; i < count; ++i) own = own || sel_isEqual(method_getName(methods[i]), sel_registerName(selector));
  free(methods);
  return own;
}

TEST(GuardInAFreshHost, DISABLED_Alone) {
  NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
  [NSApplication sharedApplication];
  ASSERT_NE(guard().begin, nullptr) << dlerror();
  for (const Ordering& ordering : orderings) ASSERT_FALSE(replacedOnPanelClass(ordering.name)) << ordering.name;
  const auto windowMethods = [] {
    std::vector<IMP> methods;
    for (const Ordering& ordering : orderings) {
      methods.push_back(method_getImplementation(class_getInstanceMethod([NSWindow class], sel_registerName(ordering.name))));
    }
    return methods;
  };
  const std::vector<IMP> windowMethodsBefore = windowMethods();

  EXPECT_EQ(guard().visible(), 0);
  EXPECT_FALSE([NSColorPanel sharedColorPanelExists]) << "asking made a panel";
  std::thread([] {
    EXPECT_EQ(guard().begin(3), 0);
    EXPECT_EQ(guard().hold(1), 0);
  }).join();
  EXPECT_EQ(guard().active(), 0);
  for (const Ordering& ordering : orderings) EXPECT_FALSE(replacedOnPanelClass(ordering.name)) << ordering.name;

  EXPECT_EQ(guard().begin(1), 1);
  EXPECT_EQ(guard().active(), 1);
  for (const Ordering& ordering : orderings) EXPECT_TRUE(replacedOnPanelClass(ordering.name)) << ordering.name;
  EXPECT_EQ(windowMethods(), windowMethodsBefore) << "NSWindow's own methods stay as they were";
  EXPECT_EQ(guard().hold(1), 1);
  std::thread([] { EXPECT_EQ(guard().hold(0), 0); }).join();
  EXPECT_EQ(guard().active(), 1) << "the refused release left the hold";
  EXPECT_EQ(guard().visible(), 0);
  EXPECT_FALSE([NSColorPanel sharedColorPanelExists]) << "arming made a panel";
  EXPECT_EQ(guard().blocked(), 0);
  guard().end();
  [pool release];
}

TEST(GuardWithoutApplication, DISABLED_Alone) {
  NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
  ASSERT_EQ(NSApp, nil);
  ASSERT_NE(guard().begin, nullptr) << dlerror();
  EXPECT_EQ(guard().begin(1), 1);
  EXPECT_EQ(guard().active(), 1);
  EXPECT_EQ(guard().visible(), 0);
  EXPECT_EQ(guard().hold(1), 1);
  guard().end();
  EXPECT_EQ(guard().active(), 0);
  EXPECT_EQ(guard().blocked(), 0);
  for (const Ordering& ordering : orderings) EXPECT_FALSE(replacedOnPanelClass(ordering.name)) << ordering.name;
  [pool release];
}

}  // namespace
