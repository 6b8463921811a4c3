// host-appkit: stands in for the modelling host on AppKit (GNUstep on X11 here). The same program
// as host-sim, whose line protocol it speaks exactly: a main window and the plug-in's panel, the
// libraries named on its command line loaded with dlopen and their exports called on the main
// thread, inside the application's run loop, as line commands on standard input ask (see
// README.md).
//
//   host-appkit [--main-title TEXT] [--panel-title TEXT] [--main-at X,Y] [--main-size WxH]
//               [--panel-at X,Y] [--panel-size WxH] [--panel-content label|web] [LIBRARY...]
#import <AppKit/AppKit.h>
#import <GNUstepGUI/GSDisplayServer.h>

#include <unistd.h>

#include <memory>
#include <set>
#include <nlohmann/json.hpp>
#include <string>

#include "colour_well_panel.h"
#include "command_line.h"
#include "host_commands.h"
#include "host_windows.h"
#include "local_notifications.h"
#include "x_windows.h"

namespace host_appkit {

void stopApplication();

namespace {

constexpr int kShownAttempts = 500;
constexpr NSTimeInterval kShownRetrySeconds = 0.01;

using host_common::HostCommands;
using host_common::HostOptions;
using host_common::PanelContent;

class Host;

}  // namespace
}  // namespace host_appkit

// The run loop's side of the host: its standard input, read in the background and handed over line
// by line, the wait for the windows to be on the screen, and the do-nothing timer.
@interface TaviskHostLoop : NSObject {
  host_appkit::Host* host_;
  NSMutableData* pending_;
  int shownAttempts_;
}
- (id)initWithHost:(host_appkit::Host*)host;
- (void)start;
- (void)inputArrived:(NSNotification*)notification;
- (void)runCommand:(const std::string&)line;
- (void)checkShown:(NSTimer*)timer;
- (void)idle:(NSTimer*)timer;
@end

namespace host_appkit {
namespace {

// What only AppKit can do for the shared line protocol.
class Host : public host_common::HostToolkit {
 public:
  Host(const HostOptions& options, XWindows& x) : x_(x), windows_(options.windows, x), commands_(*this) {
    if (options.content == PanelContent::Web) web_ = std::make_unique<ColourWellPanel>(windows_.window("panel"), x_);
    commands_.loadAtStart(options.libraries);
  }

  HostCommands& commands() { return commands_; }
  bool shown() { return windows_.shown(); }

  // Every window of the application carries the host's pid, also those AppKit made on its own
  // (the colour panel): looked for whenever the host reports or settles.
  void tagWindows() {
    NSArray* all = [NSApp windows];
    for (NSUInteger i = 0; i < [all count]; ++i) {
      const unsigned long xid = HostWindows::xid([all objectAtIndex:i]);
      if (xid == 0 || !tagged_.insert(xid).second) continue;
      x_.setPid(xid, static_cast<long>(getpid()));
    }
  }

  nlohmann::json windows() override {
    tagWindows();
    return windows_.report();
  }

  void settle() override {
    drainEvents();
    XWindows::sync([GSCurrentServer() serverDevice]);
    drainEvents();
    tagWindows();
  }

  nlohmann::json web() override {
    if (!web_) return {{"ok", false}, {"error", "the panel has no colour well (--panel-content web)"}};
    return web_->report();
  }

  nlohmann::json colourDialogs() override {
    tagWindows();
    if (!web_) return {{"ok", true}, {"dialogs", nlohmann::json::array()}};
    return web_->colourDialogs();
  }

  void startIdleTimer(long millis) override;

  unsigned long nextXRequest() override { return XWindows::nextRequest([GSCurrentServer() serverDevice]); }

  void quit() override { stopApplication(); }

  nlohmann::json windowCommand(const std::string& verb, const std::string& rest) override {
    nlohmann::json answer = windows_.command(verb, rest);
    tagWindows();
    return answer;
  }

  void setLoop(TaviskHostLoop* loop) { loop_ = loop; }

 private:
  // Every event already queued, handled as the application's loop would.
  static void drainEvents() {
    for (;;) {
      NSEvent* event = [NSApp nextEventMatchingMask:NSAnyEventMask untilDate:[NSDate distantPast]
                                             inMode:NSDefaultRunLoopMode dequeue:YES];
      if (event == nil) return;
      [NSApp sendEvent:event];
    }
  }

  XWindows& x_;
  HostWindows windows_;
  std::unique_ptr<ColourWellPanel> web_;
  HostCommands commands_;
  TaviskHostLoop* loop_ = nil;
  std::set<unsigned long> tagged_;
};

NSArray* inputModes() {
  return [NSArray arrayWithObjects:NSDefaultRunLoopMode, NSModalPanelRunLoopMode, NSEventTrackingRunLoopMode, nil];
}

}  // namespace
}  // namespace host_appkit

// The host's application. AppKit makes an application active as it finishes launching, which on X
// takes the keyboard focus from whoever had it; host-sim's windows come up without taking it (a
// window manager hands it to them, a bare server leaves it where it was), and so do these.
@interface TaviskHostApplication : NSApplication {
  BOOL launched_;
}
@end

@implementation TaviskHostApplication
- (void)finishLaunching {
  [super finishLaunching];
  launched_ = YES;
}
- (void)activateIgnoringOtherApps:(BOOL)flag {
  if (!launched_) return;
  [super activateIgnoringOtherApps:flag];
}
@end

@implementation TaviskHostLoop
- (id)initWithHost:(host_appkit::Host*)host {
  if ((self = [super init]) != nil) {
    host_ = host;
    pending_ = [[NSMutableData alloc] init];
  }
  return self;
}

- (void)dealloc {
  [[NSNotificationCenter defaultCenter] removeObserver:self];
  [pending_ release];
  [super dealloc];
}

- (void)start {
  NSFileHandle* input = [NSFileHandle fileHandleWithStandardInput];
  [[NSNotificationCenter defaultCenter] addObserver:self selector:@selector(inputArrived:)
                                               name:NSFileHandleReadCompletionNotification object:input];
  NSTimer* timer = [NSTimer timerWithTimeInterval:host_appkit::kShownRetrySeconds target:self
                                         selector:@selector(checkShown:) userInfo:nil repeats:YES];
  [[NSRunLoop currentRunLoop] addTimer:timer forMode:NSDefaultRunLoopMode];
}

- (void)checkShown:(NSTimer*)timer {
  @try {
    if (!host_->shown() && ++shownAttempts_ < host_appkit::kShownAttempts) return;
    [timer invalidate];
    host_->commands().announceReady();
    // Commands are read once the driver has seen the host ready, as host-sim does.
    [[NSFileHandle fileHandleWithStandardInput] readInBackgroundAndNotifyForModes:host_appkit::inputModes()];
  } @catch (id) {
  }
}

- (void)inputArrived:(NSNotification*)notification {
  NSData* data = nil;
  @try {
    data = [[notification userInfo] objectForKey:NSFileHandleNotificationDataItem];
  } @catch (id) {
  }
  if (data == nil || [data length] == 0) {
    // The driver went away: a host whose plug-in is gone has nothing left to do.
    host_appkit::stopApplication();
    return;
  }
  [pending_ appendData:data];
  // Every whole line, in order; the rest waits for more input.
  for (;;) {
    const char* bytes = static_cast<const char*>([pending_ bytes]);
    const std::string buffer(bytes, [pending_ length]);
    const std::size_t end = buffer.find('\n');
    if (end == std::string::npos) break;
    std::string line = buffer.substr(0, end);
    [pending_ replaceBytesInRange:NSMakeRange(0, end + 1) withBytes:nullptr length:0];
    while (!line.empty() && line.back() == '\r') line.pop_back();
    [self runCommand:line];
  }
  [[notification object] readInBackgroundAndNotifyForModes:host_appkit::inputModes()];
}

// One command: whatever it raises is its answer, and the host reads on.
- (void)runCommand:(const std::string&)line {
  @try {
    try {
      host_->commands().command(line);
    } catch (const std::exception& error) {
      host_common::emit({{"ok", false}, {"error", error.what()}});
    }
  } @catch (NSException* exception) {
    NSString* reason = [exception reason];
    host_common::emit({{"ok", false}, {"error", std::string("AppKit raised: ") + (reason != nil ? [reason UTF8String] : "")}});
  } @catch (id) {
    host_common::emit({{"ok", false}, {"error", "AppKit raised an exception"}});
  }
}

- (void)idle:(NSTimer*)timer {
  (void)timer;
}
@end

namespace host_appkit {
namespace {

void Host::startIdleTimer(long millis) {
  NSTimer* timer = [NSTimer timerWithTimeInterval:static_cast<double>(millis) / 1000.0 target:loop_
                                         selector:@selector(idle:) userInfo:nil repeats:YES];
  // Every mode the host's loop runs in, named one by one: GNUstep's run loop has no common modes.
  NSArray* modes = inputModes();
  for (NSUInteger i = 0; i < [modes count]; ++i) [[NSRunLoop currentRunLoop] addTimer:timer forMode:[modes objectAtIndex:i]];
}

}  // namespace
}  // namespace host_appkit

int main(int argc, char** argv) {
  host_common::HostOptions options;
  std::string error;
  if (!host_common::parseCommandLine(argc, argv, options, error)) {
    host_common::emitUsageError(error);
    return 2;
  }
  // AppKit on GNUstep cannot start without a display and says so by aborting: look first.
  host_appkit::XWindows x;
  if (!x.ok()) {
    host_common::emitNoDisplay();
    return 3;
  }
  NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
  host_appkit::keepNotificationsLocal();
  // No application icon window of GNUstep's own on the desktop the tests read.
  [[NSUserDefaults standardUserDefaults]
      registerDefaults:[NSDictionary dictionaryWithObjectsAndKeys:@"YES", @"GSSuppressAppIcon", nil]];
  [[NSProcessInfo processInfo] setProcessName:@"host-appkit"];
  [TaviskHostApplication sharedApplication];
  {
    host_appkit::Host host(options, x);
    TaviskHostLoop* loop = [[TaviskHostLoop alloc] initWithHost:&host];
    host.setLoop(loop);
    [loop start];
    [NSApp run];
    [loop release];
  }
  [pool release];
  return 0;
}
