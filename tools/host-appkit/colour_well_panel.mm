#include "colour_well_panel.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "host_windows.h"

// The plug-in's page opens its chooser at every click on its colour input, whether the panel was
// key or not. GNUstep's well acts at the mouse-up (activating, or letting go when active), which it
// loses when the same click also made the panel key; this well activates at the mouse-down, every
// time, through the same activate: call, which orders the shared colour panel front, and the
// mouse-up does nothing more.
@interface TaviskColourWell : NSColorWell
@end

@implementation TaviskColourWell
- (BOOL)acceptsFirstMouse:(NSEvent*)event {
  (void)event;
  return YES;
}
- (void)mouseDown:(NSEvent*)event {
  (void)event;
  @try {
    // An active well lets go of its observers first, at the exclusive notification activate: posts.
    if ([self isEnabled]) [self activate:YES];
  } @catch (id) {
  }
}
- (void)mouseUp:(NSEvent*)event {
  (void)event;
}
@end


namespace host_appkit {
namespace {

// Where the colour input stands in the plug-in's page, from the panel's top-left corner.
constexpr int kInputLeft = 20;
constexpr int kInputTop = 60;
constexpr int kInputWidth = 120;
constexpr int kInputHeight = 60;

std::string hex(NSColor* colour) {
  NSColor* rgb = [colour colorUsingColorSpaceName:NSCalibratedRGBColorSpace];
  if (rgb == nil) return "";
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", static_cast<int>(std::lround([rgb redComponent] * 255)),
                static_cast<int>(std::lround([rgb greenComponent] * 255)),
                static_cast<int>(std::lround([rgb blueComponent] * 255)));
  return text;
}

// The rectangle of a view on the screen, in X's pixels from the top-left, read from where the X
// server has the window: the window's own idea of its frame does not know the window manager.
bool screenRect(NSView* view, XWindows& x, NSRect& rect) {
  NSWindow* window = [view window];
  if (window == nil || ![window isVisible]) return false;
  const unsigned long id = HostWindows::xid(window);
  std::optional<ScreenPoint> origin = x.origin(id);
  std::optional<int> height = x.height(id);
  if (!origin || !height) return false;
  const NSRect inWindow = [view convertRect:[view bounds] toView:nil];
  rect = NSMakeRect(origin->x + inWindow.origin.x,
                    origin->y + *height - (inWindow.origin.y + inWindow.size.height), inWindow.size.width,
                    inWindow.size.height);
  return true;
}

// The largest view of the colour panel whose class name holds `part`: the picker's colour area.
NSView* findView(NSView* view, NSString* part, NSView* best) {
  if ([NSStringFromClass([view class]) rangeOfString:part].location != NSNotFound && ![view isHidden] &&
      (best == nil || [view frame].size.width * [view frame].size.height >
                          [best frame].size.width * [best frame].size.height)) {
    best = view;
  }
  NSArray* children = [view subviews];
  for (NSUInteger i = 0; i < [children count]; ++i) best = findView([children objectAtIndex:i], part, best);
  return best;
}

nlohmann::json pointIn(NSView* view, XWindows& x, double across, double down) {
  NSRect rect;
  if (view == nil || !screenRect(view, x, rect)) return nullptr;
  return {{"x", static_cast<int>(rect.origin.x + rect.size.width * across)},
          {"y", static_cast<int>(rect.origin.y + rect.size.height * down)}};
}

}  // namespace

ColourWellPanel::ColourWellPanel(NSWindow* panel, XWindows& x) : panel_([panel retain]), x_(x) {
  NSView* content = [panel_ contentView];
  const CGFloat height = [content frame].size.height;
  well_ = [[TaviskColourWell alloc] initWithFrame:NSMakeRect(kInputLeft, height - kInputTop - kInputHeight, kInputWidth,
                                                        kInputHeight)];
  [well_ setColor:[NSColor colorWithCalibratedRed:0x3a / 255.0 green:0x7b / 255.0 blue:0xe8 / 255.0 alpha:1]];
  [content addSubview:well_];
}

ColourWellPanel::~ColourWellPanel() {
  [well_ release];
  [panel_ release];
}

nlohmann::json ColourWellPanel::report() const {
  nlohmann::json answer = {{"ok", true}, {"view", "colour_well"}, {"loaded", true}, {"value", hex([well_ color])}};
  NSRect rect;
  if ([well_ window] != nil && screenRect(well_, x_, rect)) {
    answer["input"] = {{"x", static_cast<int>(rect.origin.x)}, {"y", static_cast<int>(rect.origin.y)},
                       {"width", kInputWidth}, {"height", kInputHeight}};
  }
  return answer;
}

nlohmann::json ColourWellPanel::colourDialogs() const {
  nlohmann::json list = nlohmann::json::array();
  // Asking for the shared panel would create it: only one the process already has is reported.
  if (![NSColorPanel sharedColorPanelExists]) return {{"ok", true}, {"dialogs", list}};
  NSColorPanel* panel = [NSColorPanel sharedColorPanel];
  NSString* title = [panel title];
  // GNUstep's colour panel takes a colour at the first click in its picker's colour area, and sends
  // it to the active well at once; it has no button that accepts (only the title bar's close).
  NSView* area = findView([panel contentView], @"Wheel", nil);
  list.push_back({{"xid", HostWindows::xid(panel)},
                  {"title", title != nil ? [title UTF8String] : ""},
                  {"visible", static_cast<bool>([panel isVisible])},
                  {"colour", hex([panel color])},
                  {"swatch", pointIn(area, x_, 0.7, 0.5)},
                  {"select", nullptr}});
  return {{"ok", true}, {"dialogs", list}};
}

}  // namespace host_appkit
