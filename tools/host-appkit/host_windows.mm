#include "host_windows.h"

#import <GNUstepGUI/GSDisplayServer.h>

#include <sstream>

namespace host_appkit {
void stopApplication();
}

// The plug-in's panel: a plain NSPanel, except that a sheet of the host's stands on it on demand
// and is reported as its attached sheet, without the nested modal loop beginSheet runs on GNUstep.
@interface TaviskHostPanel : NSPanel {
  NSWindow* sheet_;
}
- (void)setSheet:(NSWindow*)sheet;
@end

@implementation TaviskHostPanel
- (void)setSheet:(NSWindow*)sheet {
  sheet_ = sheet;  // not retained: the host's window list owns it and clears this when it closes
}
- (NSWindow*)attachedSheet {
  return sheet_;
}
@end

// The windows' notifications, back into the C++ list.
@interface TaviskHostWindowEvents : NSObject {
  host_appkit::HostWindows* owner_;
}
- (id)initWithOwner:(host_appkit::HostWindows*)owner;
- (void)windowWillClose:(NSNotification*)notification;
- (BOOL)windowShouldClose:(id)sender;
@end

@implementation TaviskHostWindowEvents
- (id)initWithOwner:(host_appkit::HostWindows*)owner {
  if ((self = [super init]) != nil) owner_ = owner;
  return self;
}
- (void)windowWillClose:(NSNotification*)notification {
  @try {
    owner_->closing([notification object]);
  } @catch (id) {
  }
}
// The user closing the main window quits the host, as closing the modelling application's last
// window does.
- (BOOL)windowShouldClose:(id)sender {
  (void)sender;
  host_appkit::stopApplication();
  return NO;
}
@end

namespace host_appkit {
namespace {

NSString* text(const std::string& value) { return [NSString stringWithUTF8String:value.c_str()]; }

NSTextField* label(const std::string& value, NSRect frame) {
  NSTextField* field = [[[NSTextField alloc] initWithFrame:frame] autorelease];
  [field setStringValue:text(value)];
  [field setEditable:NO];
  [field setSelectable:NO];
  [field setBezeled:NO];
  [field setDrawsBackground:NO];
  return field;
}

constexpr NSUInteger kPlainStyle = NSTitledWindowMask | NSClosableWindowMask | NSMiniaturizableWindowMask |
                                   NSResizableWindowMask;

}  // namespace

void stopApplication() {
  [NSApp stop:nil];
  // stop: takes effect after the next event: send one.
  NSEvent* wake = [NSEvent otherEventWithType:NSApplicationDefined location:NSZeroPoint modifierFlags:0
                                    timestamp:0 windowNumber:0 context:nil subtype:0 data1:0 data2:0];
  [NSApp postEvent:wake atStart:NO];
}

HostWindows::HostWindows(const WindowOptions& options, XWindows& x) : options_(options), x_(x) {
  events_ = [[TaviskHostWindowEvents alloc] initWithOwner:this];
  [[NSNotificationCenter defaultCenter] addObserver:events_ selector:@selector(windowWillClose:)
                                               name:NSWindowWillCloseNotification object:nil];

  NSWindow* main = make("main", options_.mainTitle, options_.main, [NSWindow class], kPlainStyle);
  [main setDelegate:(id)events_];
  const NSSize mainSize = [[main contentView] frame].size;
  [[main contentView] addSubview:label("host-appkit: the modelling host", NSMakeRect(10, mainSize.height / 2, mainSize.width - 20, 24))];

  // A utility panel, as the plug-in's dialog is, painted in the plug-in's colour so that a screenshot shows at a glance where it is. Unlike AppKit's default
  // for panels, it neither floats nor hides when the host is left: the library decides that.
  NSWindow* panel = make("panel", options_.panelTitle, options_.panel, [TaviskHostPanel class],
                         NSTitledWindowMask | NSClosableWindowMask | NSMiniaturizableWindowMask | NSUtilityWindowMask);
  [(NSPanel*)panel setFloatingPanel:NO];
  [panel setLevel:NSNormalWindowLevel];
  [panel setHidesOnDeactivate:NO];
  [panel setBackgroundColor:[NSColor colorWithCalibratedRed:0xe8 / 255.0 green:0x83 / 255.0 blue:0x3a / 255.0 alpha:1]];
  const NSSize panelSize = [[panel contentView] frame].size;
  NSTextField* name = label("Tavisk", NSMakeRect(20, panelSize.height - 44, panelSize.width - 40, 28));
  [name setTextColor:[NSColor whiteColor]];
  [name setFont:[NSFont boldSystemFontOfSize:20]];
  [[panel contentView] addSubview:name];
  // Not tied to the main window, neither as an AppKit child window (GNUstep orders a child right
  // above its parent whenever it orders it) nor as transient for it on X (openbox then restacks it
  // right above the main window whenever its layer changes): either puts the panel under another
  // application's windows as the library lowers it, which the plug-in's panel on macOS, a window of
  // its own, never is.

  // Shown without taking the focus, as host-sim's windows are: a window manager hands it to the new
  // window; a bare server leaves it where it was (on whatever lies under the pointer).
  [main orderFront:nil];
  [panel orderFront:nil];
}

HostWindows::~HostWindows() {
  [[NSNotificationCenter defaultCenter] removeObserver:events_];
  for (auto& [name, window] : windows_) {
    [window setDelegate:nil];
    [window release];
  }
  windows_.clear();
  [events_ release];
}

NSWindow* HostWindows::make(const std::string& name, const std::string& title, const Placement& placement, Class kind,
                            NSUInteger style) {
  // AppKit counts from the bottom of the screen, X from the top.
  const CGFloat screenHeight = [[NSScreen mainScreen] frame].size.height;
  const NSRect content = NSMakeRect(placement.x, screenHeight - placement.y - placement.height, placement.width,
                                    placement.height);
  NSWindow* window = [[kind alloc] initWithContentRect:content styleMask:style backing:NSBackingStoreBuffered
                                                 defer:NO];
  [window setTitle:text(title)];
  [window setReleasedWhenClosed:NO];
  [window setFrameTopLeftPoint:NSMakePoint(placement.x, screenHeight - placement.y)];
  windows_[name] = window;
  return window;
}

void HostWindows::closing(NSWindow* window) {
  for (auto it = windows_.begin(); it != windows_.end(); ++it) {
    if (it->second != window) continue;
    if (it->first == "modal" && modalSession_ != nullptr) {
      [NSApp endModalSession:modalSession_];
      modalSession_ = nullptr;
    }
    if (it->first == "sheet") {
      if (NSWindow* panel = this->window("panel")) [(TaviskHostPanel*)panel setSheet:nil];
    }
    [window setDelegate:nil];
    // Others may still be told of the close: the window goes once they have been.
    [window autorelease];
    windows_.erase(it);
    return;
  }
}

bool HostWindows::shown() {
  for (const char* name : {"main", "panel"}) {
    NSWindow* window = this->window(name);
    if (window == nil || !x_.viewable(xid(window))) return false;
  }
  return true;
}

NSWindow* HostWindows::window(const std::string& name) const {
  auto it = windows_.find(name);
  return it != windows_.end() ? it->second : nil;
}

unsigned long HostWindows::xid(NSWindow* window) {
  if (window == nil || [window windowNumber] <= 0) return 0;
  return reinterpret_cast<unsigned long>([GSCurrentServer() windowDevice:static_cast<int>([window windowNumber])]);
}

nlohmann::json HostWindows::command(const std::string& verb, const std::string& rest) {
  std::istringstream in(rest);
  if (verb == "window") {
    std::string name, action;
    in >> name >> action;
    return act(name, action);
  }
  if (verb == "modal") {
    NSWindow* main = window("main");
    if (main == nil) return {{"ok", false}, {"error", "no window to stand on"}};
    if (window("modal") != nil) return {{"ok", true}};
    NSWindow* modal = make("modal", "Modal", Placement{120, 120, 240, 120}, [NSPanel class],
                           NSTitledWindowMask | NSClosableWindowMask);
    [[modal contentView] addSubview:label("Modal", NSMakeRect(10, 50, 220, 24))];
    // A modal session without the nested loop runModalForWindow: would run: the host keeps
    // answering its commands while the session lasts.
    modalSession_ = [NSApp beginModalSessionForWindow:modal];
    return {{"ok", true}};
  }
  if (verb == "sheet") {
    NSWindow* panel = window("panel");
    if (panel == nil) return {{"ok", false}, {"error", "no window to stand on"}};
    if (window("sheet") != nil) return {{"ok", true}};
    NSWindow* sheet = make("sheet", "Sheet", Placement{120, 120, 240, 120}, [NSPanel class], NSTitledWindowMask);
    [[sheet contentView] addSubview:label("Sheet", NSMakeRect(10, 50, 220, 24))];
    [(TaviskHostPanel*)panel setSheet:sheet];
    [sheet makeKeyAndOrderFront:nil];
    return {{"ok", true}};
  }
  if (verb == "extra") {
    std::string name, title;
    in >> name;
    std::getline(in >> std::ws, title);
    if (name.empty() || title.empty()) return {{"ok", false}, {"error", "extra takes a name and a title"}};
    if (windows_.count(name)) return {{"ok", false}, {"error", "a window is named \"" + name + "\" already"}};
    NSWindow* extra = make(name, title, Placement{200, 200, 300, 200}, [NSWindow class], kPlainStyle);
    [extra makeKeyAndOrderFront:nil];
    return {{"ok", true}};
  }
  return {{"ok", false}, {"error", "unknown command \"" + verb + "\""}};
}

nlohmann::json HostWindows::act(const std::string& name, const std::string& action) {
  NSWindow* window = this->window(name);
  if (window == nil) return {{"ok", false}, {"error", "no window named \"" + name + "\""}};
  if (action == "show") {
    [window orderFront:nil];
  } else if (action == "hide") {
    [window orderOut:nil];
  } else if (action == "present") {
    [NSApp activateIgnoringOtherApps:YES];
    [window makeKeyAndOrderFront:nil];
  } else if (action == "iconify") {
    [window miniaturize:nil];
  } else if (action == "deiconify") {
    [window deminiaturize:nil];
  } else if (action == "destroy") {
    [window close];
  } else {
    return {{"ok", false}, {"error", "unknown window action \"" + action + "\""}};
  }
  return {{"ok", true}};
}

nlohmann::json HostWindows::report() {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& [name, window] : windows_) {
    const unsigned long id = xid(window);
    NSString* title = [window title];
    list.push_back({{"name", name},
                    {"title", title != nil ? [title UTF8String] : ""},
                    {"xid", id},
                    {"visible", static_cast<bool>([window isVisible])},
                    {"iconified", static_cast<bool>([window isMiniaturized])},
                    {"above", x_.hasState(id, "_NET_WM_STATE_ABOVE")},
                    {"active", [NSApp isActive] && [window isKeyWindow]}});
  }
  return list;
}

}  // namespace host_appkit
