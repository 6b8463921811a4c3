// The application backend on AppKit, on GNUstep under Xvfb: what only this backend can get wrong.
// Each case runs in a process of its own, which makes its own NSApplication on the test's X server
// (an application is made once per process and stays on its display), with windows of its own and
// other X clients beside them; the test process only starts the servers and judges the exit.
#import <AppKit/AppKit.h>
#import <GNUstepGUI/GSDisplayServer.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "platform/app/application.h"
#include "platform/app/window.h"
#include "support/child.h"
#include "support/wait_for.h"
#include "support/x11_probe.h"
#include "support/x_server.h"

namespace {

using platform::app::Notification;
using platform::app::WeakWindow;
using tavisk::testing::Child;
using tavisk::testing::WindowManager;
using tavisk::testing::X11Probe;
using tavisk::testing::XServer;
using AppWindow = platform::app::Window;

constexpr double kWait = 20;  // generous: a loaded two-core machine maps and focuses slowly

struct Desktop {
  std::string display;
  WindowManager wm;
};

// ---- In the case's own process -------------------------------------------------------------

// Runs the application's loop as the host's would: events handed to the application, timers and
// watched descriptors served.
void spin(double seconds) {
  NSDate* until = [NSDate dateWithTimeIntervalSinceNow:seconds];
  while ([until timeIntervalSinceNow] > 0) {
    NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
    NSEvent* event = [NSApp nextEventMatchingMask:NSAnyEventMask
                                        untilDate:[NSDate dateWithTimeIntervalSinceNow:0.01]
                                           inMode:NSDefaultRunLoopMode
                                          dequeue:YES];
    if (event != nil) [NSApp sendEvent:event];
    [pool release];
  }
}

bool spinUntil(const std::function<bool()>& condition, double timeout = kWait) {
  NSDate* until = [NSDate dateWithTimeIntervalSinceNow:timeout];
  while (!condition()) {
    if ([until timeIntervalSinceNow] <= 0) return false;
    spin(0.02);
  }
  return true;
}

enum class Kind { Window, Panel };

NSWindow* makeWindow(const char* title, NSRect frame, Kind kind) {
  NSWindow* window = nil;
  const NSUInteger style = NSTitledWindowMask | NSClosableWindowMask | NSMiniaturizableWindowMask;
  if (kind == Kind::Panel) {
    window = [[NSPanel alloc] initWithContentRect:frame
                                        styleMask:style | NSUtilityWindowMask
                                          backing:NSBackingStoreBuffered
                                            defer:NO];
  } else {
    window = [[NSWindow alloc] initWithContentRect:frame styleMask:style backing:NSBackingStoreBuffered defer:NO];
  }
  [window setTitle:[NSString stringWithUTF8String:title]];
  return window;
}

// The backend's record of the window of that title; null when there is none or several.
AppWindow* recordTitled(const char* title) {
  AppWindow* found = nullptr;
  for (AppWindow* window : platform::app::windows()) {
    if (std::string(platform::app::title(window)) != title) continue;
    if (found != nullptr) return nullptr;
    found = window;
  }
  return found;
}

unsigned long xidOf(NSWindow* window) {
  return reinterpret_cast<unsigned long>([GSCurrentServer() windowDevice:static_cast<int>([window windowNumber])]);
}

// Our windows among the front-to-back order, by title.
std::vector<std::string> frontToBackTitles() {
  std::vector<std::string> titles;
  for (AppWindow* window : platform::app::windowsFrontToBack()) {
    const std::string text = platform::app::title(window);
    if (text == "SketchUp" || text == "Tavisk" || text == "Outliner") titles.push_back(text);
  }
  return titles;
}

std::string joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
  return "[" + text + "]";
}

bool runTool(const std::vector<std::string>& args) {
  Child::Options options;
  options.args = args;
  Child tool(options);
  if (tool.pid() < 0) return false;
  // The application's loop keeps running meanwhile: a window manager hands it the focus by a
  // message it must answer, and an activation the tool waits for would otherwise wait on us.
  std::optional<int> status;
  spinUntil([&] { return (status = tool.wait(0)).has_value(); });
  return status && *status == 0;
}

// Another application: an xmessage window with its own title, where the case puts it.
struct OtherClient {
  std::unique_ptr<Child> child;
  unsigned long window = 0;
};

OtherClient startOtherClient(X11Probe& probe, const char* title, const char* geometry) {
  OtherClient client;
  Child::Options options;
  options.args = {"xmessage", "-title", title, "-geometry", geometry, "-xrm", "*Font: fixed",
                  "The renderer stands in here                                    "};
  client.child = std::make_unique<Child>(options);
  spinUntil([&] { return !probe.viewableNamed(title).empty(); });
  const std::vector<unsigned long> found = probe.viewableNamed(title);
  if (!found.empty()) client.window = found.front();
  return client;
}

// Gives another client the focus: through the window manager where there is one, else directly.
bool focusOther(const Desktop& desktop, unsigned long window) {
  const std::string id = std::to_string(window);
  if (desktop.wm == WindowManager::Openbox) return runTool({"xdotool", "windowactivate", "--sync", id});
  return runTool({"xdotool", "windowfocus", "--sync", id});
}

// ---- The cases -----------------------------------------------------------------------------

// The order counts every visible window, panels too (NSApp.orderedWindows leaves them out), and
// follows both the host's own ordering and the level kept above other windows.
void windowsInOrder(const Desktop& desktop, X11Probe&) {
  NSWindow* main = makeWindow("SketchUp", NSMakeRect(100, 100, 400, 300), Kind::Window);
  NSWindow* panel = makeWindow("Tavisk", NSMakeRect(200, 150, 240, 200), Kind::Panel);
  NSWindow* outliner = makeWindow("Outliner", NSMakeRect(300, 200, 240, 200), Kind::Window);
  [main makeKeyAndOrderFront:nil];
  [panel orderFront:nil];
  [outliner orderFront:nil];

  std::vector<std::string> created;
  for (AppWindow* window : platform::app::windows()) {
    const std::string text = platform::app::title(window);
    if (text == "SketchUp" || text == "Tavisk" || text == "Outliner") created.push_back(text);
  }
  EXPECT_EQ(created, (std::vector<std::string>{"SketchUp", "Tavisk", "Outliner"}));

  // Where a window manager keeps a utility panel above its application's other windows, the panel
  // stays in front of them: the order asked of the two ordinary windows is their own.
  auto ordinaryOrder = [] {
    std::vector<std::string> titles = frontToBackTitles();
    std::erase(titles, std::string("Tavisk"));
    return titles;
  };
  auto listsPanel = [] {
    const std::vector<std::string> titles = frontToBackTitles();
    return std::find(titles.begin(), titles.end(), "Tavisk") != titles.end();
  };
  const std::vector<std::string> outlinerFirst{"Outliner", "SketchUp"};
  EXPECT_TRUE(spinUntil([&] { return ordinaryOrder() == outlinerFirst; })) << joined(frontToBackTitles());
  EXPECT_TRUE(listsPanel()) << "the panel is left out: " << joined(frontToBackTitles());
  [main orderFront:nil];
  const std::vector<std::string> mainFirst{"SketchUp", "Outliner"};
  EXPECT_TRUE(spinUntil([&] { return ordinaryOrder() == mainFirst; }))
      << "after the main window came forward: " << joined(frontToBackTitles());
  EXPECT_TRUE(listsPanel()) << "the panel is left out: " << joined(frontToBackTitles());
  [outliner orderOut:nil];
  const std::vector<std::string> withoutOutliner{"SketchUp"};
  EXPECT_TRUE(spinUntil([&] { return ordinaryOrder() == withoutOutliner; }))
      << "an ordered-out window is left out: " << joined(frontToBackTitles());

  if (desktop.wm != WindowManager::Openbox) return;
  // A panel kept above stays in front of the host's window that comes forward after it.
  platform::app::setLevel(recordTitled("Tavisk"), 4);
  [panel orderFront:nil];
  spin(0.3);
  [main makeKeyAndOrderFront:nil];
  const std::vector<std::string> panelAbove{"Tavisk", "SketchUp"};
  EXPECT_TRUE(spinUntil([&] { return frontToBackTitles() == panelAbove; })) << "the raised panel stays in front" << ": " << joined(frontToBackTitles());
}

// Levels from floating up are _NET_WM_STATE_ABOVE on the X window, lower ones are not; the state
// survives the window being ordered out and in again, and (with a window manager) keeps another
// application's window from stacking over the panel.
void levelKeepsAbove(const Desktop& desktop, X11Probe& probe) {
  NSWindow* main = makeWindow("SketchUp", NSMakeRect(100, 100, 400, 300), Kind::Window);
  NSWindow* panel = makeWindow("Tavisk", NSMakeRect(200, 150, 240, 200), Kind::Panel);
  // A panel hides when its application resigns active, unless told otherwise.
  [panel setHidesOnDeactivate:NO];
  [main makeKeyAndOrderFront:nil];
  [panel orderFront:nil];
  AppWindow* record = recordTitled("Tavisk");
  ASSERT_NE(record, nullptr);
  const unsigned long xid = xidOf(panel);
  ASSERT_NE(xid, 0u);
  ASSERT_TRUE(spinUntil([&] { return probe.viewable(xid); }));
  auto above = [&] { return probe.hasState(xid, "_NET_WM_STATE_ABOVE"); };
  EXPECT_FALSE(above());

  struct Step {
    const char* name;
    platform::app::WindowLevel level;
    bool above;
  };
  const Step steps[] = {
      {"floating", 3, true}, {"raised", 4, true}, {"normal", 0, false}, {"just below floating", 2, false},
      {"modal panel", 8, true}, {"back to normal", 0, false},
  };
  for (const Step& step : steps) {
    platform::app::setLevel(record, step.level);
    EXPECT_EQ(platform::app::level(record), step.level) << step.name;
    EXPECT_TRUE(spinUntil([&] { return above() == step.above; })) << step.name;
  }

  // Raised, ordered out and in again: the state goes out again with the map.
  platform::app::setLevel(record, 4);
  ASSERT_TRUE(spinUntil(above));
  for (int round = 0; round < 2; ++round) {
    [panel orderOut:nil];
    ASSERT_TRUE(spinUntil([&] { return !probe.viewable(xid); }));
    [panel orderFront:nil];
    ASSERT_TRUE(spinUntil([&] { return probe.viewable(xid); }));
    EXPECT_TRUE(spinUntil(above)) << "after showing it again, round " << round;
  }
  // Raised while ordered out.
  platform::app::setLevel(record, 0);
  [panel orderOut:nil];
  ASSERT_TRUE(spinUntil([&] { return !probe.viewable(xid); }));
  platform::app::setLevel(record, 4);
  [panel orderFront:nil];
  ASSERT_TRUE(spinUntil([&] { return probe.viewable(xid); }));
  EXPECT_TRUE(spinUntil(above)) << "raised while ordered out";

  if (desktop.wm != WindowManager::Openbox) return;
  OtherClient other = startOtherClient(probe, "Renderer", "+220+180");
  ASSERT_NE(other.window, 0u);
  ASSERT_TRUE(focusOther(desktop, other.window));
  spin(0.5);
  const auto panelAt = probe.stackingIndex(xid);
  const auto otherAt = probe.stackingIndex(other.window);
  ASSERT_TRUE(panelAt && otherAt) << "panel " << panelAt.has_value() << ", other " << otherAt.has_value();
  EXPECT_GT(*panelAt, *otherAt) << "another application's window stacked over the raised panel";
}

// The frontmost application is the owner of the X focus: another client, then this process.
void frontmostFromFocus(const Desktop& desktop, X11Probe& probe) {
  NSWindow* main = makeWindow("SketchUp", NSMakeRect(100, 100, 400, 300), Kind::Window);
  [main makeKeyAndOrderFront:nil];
  ASSERT_TRUE(spinUntil([&] { return probe.viewable(xidOf(main)); }));
  OtherClient other = startOtherClient(probe, "Renderer", "+600+400");
  ASSERT_NE(other.window, 0u);
  ASSERT_TRUE(focusOther(desktop, other.window));
  EXPECT_TRUE(spinUntil([&] { return platform::app::frontmostApplicationPid() == other.child->pid(); }))
      << "frontmost " << platform::app::frontmostApplicationPid() << ", the other client " << other.child->pid();
  // GNUstep takes its activity from the window manager's focus messages: without one, a focus that
  // another client moves leaves the application as it was.
  const bool activity = desktop.wm == WindowManager::Openbox;
  if (activity) {
    EXPECT_TRUE(spinUntil([&] { return !platform::app::isActive(); })) << "the host resigned active";
  }
  ASSERT_TRUE(focusOther(desktop, xidOf(main)));
  EXPECT_TRUE(spinUntil([&] { return platform::app::frontmostApplicationPid() == ::getpid(); }))
      << "frontmost " << platform::app::frontmostApplicationPid() << ", this process " << ::getpid();
  if (activity) {
    EXPECT_TRUE(spinUntil([&] { return platform::app::isActive(); })) << "the host became active";
  }
}

// The window manager naming another active window reaches the workspace observers with the
// frontmost pid; a removed observer hears nothing more.
void workspaceActivation(const Desktop& desktop, X11Probe& probe) {
  NSWindow* main = makeWindow("SketchUp", NSMakeRect(100, 100, 400, 300), Kind::Window);
  [main makeKeyAndOrderFront:nil];
  ASSERT_TRUE(spinUntil([&] { return probe.viewable(xidOf(main)); }));
  OtherClient other = startOtherClient(probe, "Renderer", "+600+400");
  ASSERT_NE(other.window, 0u);
  // The window manager activates a new window: the host is made active again first.
  ASSERT_TRUE(focusOther(desktop, xidOf(main)));
  ASSERT_TRUE(spinUntil([&] { return platform::app::frontmostApplicationPid() == ::getpid(); }));
  std::vector<pid_t> kept;
  std::vector<pid_t> removed;
  const auto keptToken = platform::app::addWorkspaceActivationObserver([&](pid_t pid) { kept.push_back(pid); });
  const auto removedToken = platform::app::addWorkspaceActivationObserver([&](pid_t pid) { removed.push_back(pid); });

  ASSERT_TRUE(focusOther(desktop, other.window));
  EXPECT_TRUE(spinUntil([&] { return std::count(kept.begin(), kept.end(), other.child->pid()) > 0; }))
      << "no activation of the other client heard";
  EXPECT_EQ(removed, kept);
  platform::app::removeWorkspaceObserver(removedToken);
  const std::size_t heard = removed.size();
  ASSERT_TRUE(focusOther(desktop, xidOf(main)));
  EXPECT_TRUE(spinUntil([&] { return !kept.empty() && kept.back() == ::getpid(); })) << "no activation of the host heard";
  EXPECT_EQ(removed.size(), heard) << "a removed observer was called";
  platform::app::removeWorkspaceObserver(keptToken);
}

// A repeating timer fires in the ordinary mode and in a modal session's, until invalidated; one
// that invalidates itself from its tick fires once.
void timerFiresUntilInvalidated(const Desktop&, X11Probe&) {
  int ticks = 0;
  const auto token = platform::app::addRepeatingTimer(0.02, [&] { ++ticks; });
  EXPECT_TRUE(spinUntil([&] { return ticks >= 3; })) << "ticks in the default mode: " << ticks;
  const int beforeModal = ticks;
  NSDate* until = [NSDate dateWithTimeIntervalSinceNow:0.3];
  while ([until timeIntervalSinceNow] > 0) {
    [[NSRunLoop currentRunLoop] runMode:NSModalPanelRunLoopMode beforeDate:until];
  }
  EXPECT_GE(ticks, beforeModal + 3) << "ticks in a modal session's mode";
  platform::app::invalidateTimer(token);
  const int atInvalidation = ticks;
  spin(0.2);
  EXPECT_EQ(ticks, atInvalidation) << "ticked after invalidation";
  platform::app::invalidateTimer(token);  // a second time: nothing

  int once = 0;
  platform::app::TimerToken self = 0;
  self = platform::app::addRepeatingTimer(0.02, [&] {
    ++once;
    platform::app::invalidateTimer(self);
  });
  spin(0.3);
  EXPECT_EQ(once, 1);
}

// Where the desktop tells every change (a window manager, the focus on a window), a timer sleeps
// once the desktop is quiet, and each event of the desktop brings its next tick; without a window
// manager it ticks at its interval.
void timerSleepsWhileQuiet(const Desktop& desktop, X11Probe& probe) {
  NSWindow* main = makeWindow("SketchUp", NSMakeRect(100, 100, 400, 300), Kind::Window);
  [main makeKeyAndOrderFront:nil];
  ASSERT_TRUE(spinUntil([&] { return probe.viewable(xidOf(main)); }));
  // The window manager gives the focus to the new client.
  OtherClient other = startOtherClient(probe, "Renderer", "+600+400");
  ASSERT_NE(other.window, 0u);

  constexpr double kInterval = 0.05;
  int ticks = 0;
  // Each tick looks at the desktop as the guard's does.
  const auto token = platform::app::addRepeatingTimer(kInterval, [&] {
    ++ticks;
    platform::app::windowsFrontToBack();
    platform::app::frontmostApplicationPid();
  });
  // Ten intervals of the loop running: how many ticks came.
  auto ticksOverTenIntervals = [&] {
    const int before = ticks;
    spin(10 * kInterval);
    return ticks - before;
  };
  auto asleep = [&] { return ticksOverTenIntervals() == 0; };
  if (desktop.wm != WindowManager::Openbox) {
    EXPECT_GE(ticksOverTenIntervals(), 5) << "without a window manager the timer keeps its interval";
    EXPECT_GE(ticksOverTenIntervals(), 5) << "without a window manager the timer keeps its interval";
    platform::app::invalidateTimer(token);
    return;
  }
  EXPECT_TRUE(spinUntil(asleep)) << "the timer never slept on a quiet desktop";
  EXPECT_GE(ticks, 1) << "no first tick";

  struct Step {
    const char* name;
    std::function<bool()> event;
  };
  OtherClient mapped;
  const Step steps[] = {
      {"the focus moved to the host", [&] { return focusOther(desktop, xidOf(main)); }},
      {"another client raised", [&] { return focusOther(desktop, other.window); }},
      {"the host's window minimised",
       [&] {
         [main miniaturize:nil];
         return true;
       }},
      {"another client mapped",
       [&] {
         mapped = startOtherClient(probe, "Outliner", "+300+300");
         return mapped.window != 0;
       }},
  };
  for (const Step& step : steps) {
    const int before = ticks;
    ASSERT_TRUE(step.event()) << step.name;
    EXPECT_TRUE(spinUntil([&] { return ticks > before; })) << "no tick after " << step.name;
    EXPECT_TRUE(spinUntil(asleep)) << "not asleep again after " << step.name;
  }
  platform::app::invalidateTimer(token);
}

// An exception raised inside a callback, Objective-C or C++, never reaches the loop: the process
// goes on and the timer keeps firing.
void exceptionsStayInside(const Desktop&, X11Probe&) {
  int objcTicks = 0;
  const auto objcTimer = platform::app::addRepeatingTimer(0.02, [&] {
    ++objcTicks;
    [NSException raise:NSInternalInconsistencyException format:@"raised in a tick"];
  });
  int cppTicks = 0;
  const auto cppTimer = platform::app::addRepeatingTimer(0.02, [&] {
    ++cppTicks;
    throw std::runtime_error("thrown in a tick");
  });
  EXPECT_TRUE(spinUntil([&] { return objcTicks >= 3 && cppTicks >= 3; }));
  platform::app::invalidateTimer(objcTimer);
  platform::app::invalidateTimer(cppTimer);

  int notes = 0;
  const auto observer = platform::app::addObserver(Notification::WindowDidBecomeKey, nullptr, [&](AppWindow*) {
    ++notes;
    [NSException raise:NSInternalInconsistencyException format:@"raised in an observer"];
  });
  [[NSNotificationCenter defaultCenter] postNotificationName:NSWindowDidBecomeKeyNotification object:nil];
  [[NSNotificationCenter defaultCenter] postNotificationName:NSWindowDidBecomeKeyNotification object:nil];
  EXPECT_EQ(notes, 2);
  platform::app::removeObserver(observer);
}

// A weak reference empties once its window is gone, closed or released unseen; a window made at
// the same address afterwards is another window; a will-close observer on one window still finds
// it and ignores the others.
void destroyedWindowReadsNull(const Desktop&, X11Probe&) {
  NSWindow* panel = makeWindow("Tavisk", NSMakeRect(200, 150, 240, 200), Kind::Panel);
  NSWindow* other = makeWindow("Outliner", NSMakeRect(300, 200, 240, 200), Kind::Window);
  [panel setReleasedWhenClosed:YES];
  [other setReleasedWhenClosed:YES];
  [panel orderFront:nil];
  [other orderFront:nil];
  AppWindow* record = recordTitled("Tavisk");
  ASSERT_NE(record, nullptr);
  const WeakWindow weak(record);
  const std::uint64_t serial = platform::app::windowSerial(record);

  int closes = 0;
  bool liveWhileClosing = false;
  const auto observer = platform::app::addObserver(Notification::WindowWillClose, record, [&](AppWindow* window) {
    ++closes;
    liveWhileClosing = window != nullptr && weak.get() == window;
  });
  [other close];
  spin(0.1);
  EXPECT_EQ(closes, 0) << "the observer of one window heard another close";
  [panel close];
  EXPECT_EQ(closes, 1);
  EXPECT_TRUE(liveWhileClosing) << "the closing window was not found in its own notification";
  spin(0.1);
  EXPECT_EQ(weak.get(), nullptr) << "a closed window";
  platform::app::removeObserver(observer);

  // Released without ever closing: gone from the application's windows.
  NSWindow* unseen = makeWindow("Unseen", NSMakeRect(100, 100, 100, 100), Kind::Window);
  AppWindow* unseenRecord = recordTitled("Unseen");
  ASSERT_NE(unseenRecord, nullptr);
  const WeakWindow weakUnseen(unseenRecord);
  const std::uint64_t unseenSerial = platform::app::windowSerial(unseenRecord);
  [unseen release];
  EXPECT_EQ(weakUnseen.get(), nullptr) << "a released window";
  NSWindow* later = makeWindow("Later", NSMakeRect(100, 100, 100, 100), Kind::Window);
  AppWindow* laterRecord = recordTitled("Later");
  ASSERT_NE(laterRecord, nullptr);
  EXPECT_NE(platform::app::windowSerial(laterRecord), unseenSerial);
  EXPECT_NE(platform::app::windowSerial(laterRecord), serial);
  EXPECT_EQ(platform::app::liveWindow(unseenSerial), nullptr);
  EXPECT_EQ(platform::app::liveWindow(serial), nullptr);
  EXPECT_EQ(WeakWindow(laterRecord).get(), laterRecord);
  [later release];
}

// A visible client above a window covers it where their frames meet.
void occlusionFromClientsAbove(const Desktop& desktop, X11Probe& probe) {
  NSWindow* main = makeWindow("SketchUp", NSMakeRect(100, 300, 400, 300), Kind::Window);
  [main makeKeyAndOrderFront:nil];
  ASSERT_TRUE(spinUntil([&] { return probe.viewable(xidOf(main)); }));
  AppWindow* record = recordTitled("SketchUp");
  ASSERT_NE(record, nullptr);
  auto visibleBit = [&] { return (platform::app::occlusionState(record) & platform::app::kOcclusionVisible) != 0; };
  EXPECT_TRUE(spinUntil(visibleBit)) << "nothing above it";
  OtherClient other = startOtherClient(probe, "Renderer", "+150+250");
  ASSERT_NE(other.window, 0u);
  ASSERT_TRUE(focusOther(desktop, other.window));
  EXPECT_TRUE(spinUntil([&] { return !visibleBit(); })) << "covered by another client";
  // The host is no longer the active application: its window comes forward as such a one's does.
  [main orderFrontRegardless];
  if (desktop.wm == WindowManager::Openbox) [main makeKeyAndOrderFront:nil];
  EXPECT_TRUE(spinUntil(visibleBit)) << "in front again";
  [main orderOut:nil];
  EXPECT_TRUE(spinUntil([&] { return platform::app::occlusionState(record) == 0; })) << "ordered out";
}

// Minimised through the window manager and restored.
void minimiseAndRestore(const Desktop&, X11Probe&) {
  NSWindow* panel = makeWindow("Tavisk", NSMakeRect(200, 150, 240, 200), Kind::Panel);
  [panel orderFront:nil];
  AppWindow* record = recordTitled("Tavisk");
  ASSERT_NE(record, nullptr);
  ASSERT_TRUE(spinUntil([&] { return platform::app::isVisible(record); }));
  platform::app::setAnimationBehavior(record, platform::app::kAnimationNone);
  EXPECT_EQ(platform::app::animationBehavior(record), platform::app::kAnimationNone);
  [panel miniaturize:nil];
  EXPECT_TRUE(spinUntil([&] { return platform::app::isMinimized(record) && !platform::app::isVisible(record); }));
  platform::app::deminiaturize(record);
  EXPECT_TRUE(spinUntil([&] { return !platform::app::isMinimized(record) && platform::app::isVisible(record); }));
}

// The uptime clock runs in seconds with their fractions.
void uptimeRuns(const Desktop&, X11Probe&) {
  const double start = platform::app::uptimeSeconds();
  EXPECT_GT(start, 0);
  ::usleep(50000);
  const double elapsed = platform::app::uptimeSeconds() - start;
  EXPECT_GE(elapsed, 0.045);
  EXPECT_LT(elapsed, 5);
}

void limitsNamed(const Desktop& desktop, X11Probe& probe) {
  // A window manager's stacking list names the clients there are: one at least.
  NSWindow* main = makeWindow("SketchUp", NSMakeRect(100, 100, 400, 300), Kind::Window);
  [main makeKeyAndOrderFront:nil];
  ASSERT_TRUE(spinUntil([&] { return probe.viewable(xidOf(main)); }));
  spin(0.2);
  const std::vector<std::string> limits = platform::app::desktopLimits();
  if (desktop.wm == WindowManager::Openbox) {
    EXPECT_TRUE(limits.empty()) << limits.front();
  } else {
    EXPECT_EQ(limits, std::vector<std::string>{"no_window_manager"});
  }
}

// A host without an application: nothing to bind, the limit named, timers still served.
void withoutApplication(const Desktop&, X11Probe&) {
  ASSERT_EQ(NSApp, nil);
  EXPECT_TRUE(platform::app::windows().empty());
  EXPECT_EQ(platform::app::keyWindow(), nullptr);
  EXPECT_TRUE(platform::app::windowsFrontToBack().empty());
  EXPECT_FALSE(platform::app::isActive());
  EXPECT_EQ(platform::app::frontmostApplicationPid(), 0);
  EXPECT_EQ(platform::app::desktopLimits(), std::vector<std::string>{"no_display"});
  int ticks = 0;
  const auto token = platform::app::addRepeatingTimer(0.02, [&] { ++ticks; });
  NSDate* until = [NSDate dateWithTimeIntervalSinceNow:0.3];
  while ([until timeIntervalSinceNow] > 0) [[NSRunLoop currentRunLoop] runMode:NSDefaultRunLoopMode beforeDate:until];
  EXPECT_GE(ticks, 3);
  platform::app::invalidateTimer(token);
}

enum class Application { Made, None };

struct Case {
  const char* name;
  void (*run)(const Desktop&, X11Probe&);
  // Why the case cannot hold on a desktop without a window manager; null when it can.
  const char* bareSkip;
  Application application = Application::Made;
};

const Case kCases[] = {
    {"WindowsInOrder", &windowsInOrder, nullptr},
    {"LevelKeepsAbove", &levelKeepsAbove, nullptr},
    {"FrontmostFromFocus", &frontmostFromFocus, nullptr},
    {"WorkspaceActivation", &workspaceActivation, "NoActiveWindowWithoutWindowManager"},
    {"TimerFiresUntilInvalidated", &timerFiresUntilInvalidated, nullptr},
    {"TimerSleepsWhileQuiet", &timerSleepsWhileQuiet, nullptr},
    {"ExceptionsStayInside", &exceptionsStayInside, nullptr},
    {"DestroyedWindowReadsNull", &destroyedWindowReadsNull, nullptr},
    {"OcclusionFromClientsAbove", &occlusionFromClientsAbove, nullptr},
    {"MinimiseAndRestore", &minimiseAndRestore, "NoIconsWithoutWindowManager"},
    {"UptimeRuns", &uptimeRuns, nullptr},
    {"LimitsNamed", &limitsNamed, nullptr},
    {"WithoutApplication", &withoutApplication, nullptr, Application::None},
};

[[noreturn]] void runCase(const Case& c, const Desktop& desktop, const std::string& home) {
  ::setenv("DISPLAY", desktop.display.c_str(), 1);
  // GNUstep keeps its defaults under the home folder: the scratch folder's, not the user's.
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("GNUSTEP_USER_ROOT", (home + "/GNUstep").c_str(), 1);
  NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
  // Whatever happens, this process ends here: it must never go back to the test's own loop.
  try {
    @try {
      [[NSUserDefaults standardUserDefaults]
          registerDefaults:[NSDictionary dictionaryWithObject:@"YES" forKey:@"GSSuppressAppIcon"]];
      if (c.application == Application::Made) {
        [NSApplication sharedApplication];
        [NSApp finishLaunching];
      }
      X11Probe probe(desktop.display);
      if (!probe.ok()) {
        ADD_FAILURE() << "no probe on " << desktop.display;
      } else {
        c.run(desktop, probe);
      }
    } @catch (id error) {
      ADD_FAILURE() << "Objective-C exception: " << [[error description] UTF8String];
    }
  } catch (const std::exception& error) {
    ADD_FAILURE() << "exception: " << error.what();
  } catch (...) {
    ADD_FAILURE() << "exception";
  }
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(::testing::Test::HasFailure() ? 1 : 0);
  [pool release];
}

// ---- In the test's process -----------------------------------------------------------------

class Servers {
 public:
  static Servers& instance() {
    static Servers servers;
    return servers;
  }
  XServer* get(WindowManager wm) {
    auto& server = servers_[wm];
    if (!server) server = std::make_unique<XServer>(wm, scratch_);
    return server->ok() ? server.get() : nullptr;
  }
  const std::string& scratch() const { return scratch_; }
  ~Servers() {
    servers_.clear();
    std::error_code ignored;
    std::filesystem::remove_all(scratch_, ignored);
  }

 private:
  Servers() {
    char pattern[] = "/tmp/appkit-app-XXXXXX";
    if (::mkdtemp(pattern) != nullptr) scratch_ = pattern;
  }
  std::string scratch_;
  std::map<WindowManager, std::unique_ptr<XServer>> servers_;
};

class AppKitApplication : public ::testing::TestWithParam<std::tuple<int, WindowManager>> {};

TEST_P(AppKitApplication, Holds) {
  const Case& c = kCases[std::get<0>(GetParam())];
  const WindowManager wm = std::get<1>(GetParam());
  if (wm == WindowManager::Bare && c.bareSkip != nullptr) GTEST_SKIP() << c.bareSkip;
  XServer* server = Servers::instance().get(wm);
  ASSERT_NE(server, nullptr) << "no X server";
  const std::string home = Servers::instance().scratch() + "/" + c.name + "-" + tavisk::testing::wmName(wm);
  std::filesystem::create_directories(home);
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) runCase(c, Desktop{server->display(), wm}, home);
  int status = 0;
  const bool ended = tavisk::testing::waitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 120);
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    FAIL() << "the case's process did not end";
  }
  ASSERT_TRUE(WIFEXITED(status)) << "the case's process died of signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the case failed in its process (its failures are above)";
}

std::string caseName(const ::testing::TestParamInfo<std::tuple<int, WindowManager>>& info) {
  const Case& c = kCases[std::get<0>(info.param)];
  const WindowManager wm = std::get<1>(info.param);
  std::string name = std::string(c.name) + "_" + tavisk::testing::wmName(wm);
  if (wm == WindowManager::Bare && c.bareSkip != nullptr) name += std::string("_Skipped") + c.bareSkip;
  return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, AppKitApplication,
                         ::testing::Combine(::testing::Range(0, static_cast<int>(std::size(kCases))),
                                            ::testing::Values(WindowManager::Openbox, WindowManager::Bare)),
                         caseName);

}  // namespace
