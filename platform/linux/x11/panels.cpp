/*
 * Shows desktop panels as X11 windows and passes their input to a view. The view draws into a
 * recording canvas; the recorded operations are compared with the previous pass and, when they
 * differ or a repaint is forced, replayed through cairo and pango. A Borderless panel has two
 * windows, an invisible one that takes input over the whole frame and a small one sized to its
 * text, while any other style has one painted window. Panel and view coordinates count y upwards
 * from the lower left and X counts it downwards, so positions are flipped on the way in and out.
 * The owner keeps the set of panels and raises them in order of level.
 */
#include "panels.h"

#include <X11/Xlib.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/shape.h>
#include <cairo-xlib.h>
#include <pango/pangocairo.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "text_layout.h"

namespace platform::x11 {

using desktop::Canvas;
using desktop::Colour;
using desktop::MouseEvents;
using desktop::PanelStyle;
using desktop::Point;
using desktop::Rect;
using desktop::TextStyle;

namespace {

// The overlay's input window hears of clicks, keys and the pointer, and of the focus leaving it,
// which tells who is in front.
constexpr long kInputEvents =
    ButtonPressMask | KeyPressMask | KeyReleaseMask | EnterWindowMask | LeaveWindowMask | FocusChangeMask;

// Records what a view draws, so that it can be compared with the last pass and replayed.
class RecordingCanvas : public Canvas {
 public:
  void fill(Rect rect, Colour colour) override {
    ops.push_back(DrawOp{DrawOp::Kind::Fill, rect, colour, {}, {}, {}, std::nullopt});
  }
  // The text is copied because the record is kept until a later pass, when the view's own string
  // may be gone.
  void drawText(std::string_view text, Point origin, const TextStyle& style, std::optional<double> maxWidth) override {
    ops.push_back(DrawOp{DrawOp::Kind::Text, {}, {}, std::string(text), origin, style, maxWidth});
  }
  std::vector<DrawOp> ops;
};

// The caller owns the layout and gives it back with g_object_unref.
PangoLayout* textLayout(cairo_t* cr, const DrawOp& op) { return pango::textLayout(cr, op.text, op.style.fontSize); }

void setColour(cairo_t* cr, Colour c) { cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha); }

// The size one line of text takes, measured without a window.
std::pair<int, int> textSize(const DrawOp& op) {
  // Pango needs a cairo context to measure with; nothing is drawn, so a single pixel will do.
  cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  cairo_t* cr = cairo_create(scratch);
  PangoLayout* layout = textLayout(cr, op);
  int width = 0;
  int height = 0;
  pango_layout_get_pixel_size(layout, &width, &height);
  g_object_unref(layout);
  cairo_destroy(cr);
  cairo_surface_destroy(scratch);
  // A text 120 pixels wide with a maxWidth of 80.9 gives 80. The floor of 1 below is for
  // XMoveResizeWindow, as X refuses a window of zero width or height.
  if (op.maxWidth) width = std::min(width, static_cast<int>(*op.maxWidth));
  return {std::max(width, 1), std::max(height, 1)};
}

// Draws one line with its lower-left corner at (x, bottom) in the window's own top-down pixels.
void paintText(cairo_t* cr, const DrawOp& op, double x, double bottom) {
  PangoLayout* layout = textLayout(cr, op);
  int width = 0;
  int height = 0;
  pango_layout_get_pixel_size(layout, &width, &height);
  // Text that is too long is cut by the clip below, not wrapped or shortened: 120 pixels with a
  // maxWidth of 80 show their first 80.
  double shown = op.maxWidth ? std::min<double>(width, *op.maxWidth) : width;
  cairo_save(cr);
  cairo_rectangle(cr, x, bottom - height, shown, height);
  cairo_clip(cr);
  // The paint fills the clip, so the background covers just the box of the shown text.
  if (op.style.background.alpha > 0) {
    setColour(cr, op.style.background);
    cairo_paint(cr);
  }
  setColour(cr, op.style.foreground);
  cairo_move_to(cr, x, bottom - height);
  pango_cairo_show_layout(cr, layout);
  cairo_restore(cr);
  g_object_unref(layout);
}

}  // namespace

// Equality here lets redraw skip a repaint, so a new field of DrawOp or TextStyle that alters the
// picture must be compared too, or its changes would stay off the screen.
bool DrawOp::operator==(const DrawOp& other) const {
  return kind == other.kind && rect == other.rect && colour == other.colour && text == other.text &&
         origin == other.origin && style.fontSize == other.style.fontSize && style.foreground == other.style.foreground &&
         style.background == other.style.background && maxWidth == other.maxWidth;
}

// The caller owns the panel; the set holds a plain pointer that the panel's destructor takes out
// again through forget. The windows exist on return but are not mapped until the panel is ordered
// front.
std::unique_ptr<desktop::Panel> X11Panels::create(PanelStyle style, Rect frame, desktop::PanelView& view) {
  auto panel = std::make_unique<X11Panel>(*this, style, frame, view);
  panels_.insert(panel.get());
  return panel;
}

// Raises from the lowest level to the highest, so the last one raised ends on top: levels 3, 1, 2
// are raised as 1, 2, 3. Panels of equal level keep the order they have in the set.
void X11Panels::restack() {
  std::vector<X11Panel*> ordered(panels_.begin(), panels_.end());
  std::stable_sort(ordered.begin(), ordered.end(), [](X11Panel* a, X11Panel* b) { return a->level() < b->level(); });
  for (X11Panel* panel : ordered) {
    if (!panel->isVisible()) continue;
    // windows() lists the input window first, which leaves the hint above it.
    for (Window window : panel->windows()) XRaiseWindow(connection_.display(), window);
  }
  XFlush(connection_.display());
}

X11Panel::X11Panel(X11Panels& owner, PanelStyle style, Rect frame, desktop::PanelView& view)
    : owner_(owner), connection_(owner.connection()), style_(style), view_(view), frame_(frame) {
  createWindows();
}

// The owner is held by reference and used here, so it must outlive its panels. After close() the
// window ids are None and destroyWindows finds nothing to destroy.
X11Panel::~X11Panel() {
  destroyWindows();
  owner_.forget(this);
}

// Turns the frame into root pixels, measured from the main display. With that display at y 0 and
// 1080 high, a frame at y 100 and 200 high gets its top at 1080 - 300 = 780. Sizes are at least 1
// because X refuses empty windows.
Rect X11Panel::frameInRoot() const {
  Rect main = connection_.mainDisplayInRoot();
  double top = (main.y + main.height) - (frame_.y + frame_.height);
  return Rect{frame_.x + main.x, top, std::max(frame_.width, 1.0), std::max(frame_.height, 1.0)};
}

// An empty input shape lets the pointer through to whatever lies below while the window stays
// visible; None brings back the default shape.
void X11Panel::clickThrough(Window window, bool ignore) {
  if (!connection_.hasXFixes() || window == None) return;
  if (ignore) {
    XserverRegion empty = XFixesCreateRegion(connection_.display(), nullptr, 0);
    XFixesSetWindowShapeRegion(connection_.display(), window, ShapeInput, 0, 0, empty);
    // The server has applied the region to the window by then, so our handle to it can go.
    XFixesDestroyRegion(connection_.display(), empty);
  } else {
    XFixesSetWindowShapeRegion(connection_.display(), window, ShapeInput, 0, 0, None);
  }
}

void X11Panel::createWindows() {
  Display* display = connection_.display();
  Rect r = frameInRoot();
  XSetWindowAttributes attributes{};
  // The window manager leaves such windows alone, so placing, stacking and focusing them is up to
  // this class.
  attributes.override_redirect = True;
  // Xlib reads properties of format 32 as an array of long, even where a long has 64 bits, hence
  // not a pid_t.
  long pid = ::getpid();
  auto label = [&](Window window) {
    XChangeProperty(display, window, connection_.atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
  };
  if (style_ == PanelStyle::Borderless) {
    attributes.event_mask = kInputEvents;
    // An InputOnly window has no pixels, and X rejects a background for it; that attribute is set
    // and named in the mask for the surface alone.
    input_ = XCreateWindow(display, connection_.root(), static_cast<int>(r.x), static_cast<int>(r.y),
                           static_cast<unsigned>(r.width), static_cast<unsigned>(r.height), 0, 0, InputOnly,
                           CopyFromParent, CWOverrideRedirect | CWEventMask, &attributes);
    label(input_);
    // The handler captures this panel, so it has to be removed before the panel goes;
    // destroyWindows does that.
    connection_.setWindowHandler(input_, [this](XEvent& event) { handleInput(event); });
    owner_.cursors().addWindow(input_);
  }
  // The hint starts small; it is sized to its text when there is one.
  attributes.event_mask = ExposureMask;
  attributes.background_pixel = BlackPixel(display, connection_.screen());
  Rect s = style_ == PanelStyle::Borderless ? Rect{r.x, r.y, 1, 1} : r;
  surface_ = XCreateWindow(display, connection_.root(), static_cast<int>(s.x), static_cast<int>(s.y),
                           static_cast<unsigned>(s.width), static_cast<unsigned>(s.height), 0, CopyFromParent,
                           InputOutput, CopyFromParent, CWOverrideRedirect | CWEventMask | CWBackPixel, &attributes);
  label(surface_);
  // The surface takes no clicks itself: over a Borderless panel they reach the input window
  // beneath the hint.
  clickThrough(surface_, true);
  connection_.setWindowHandler(surface_, [this](XEvent& event) { handleSurface(event); });
  XFlush(display);
}

// Handlers go before their windows, so an event still queued for an old id does not reach the
// panel. Setting each id to None makes a second call harmless.
void X11Panel::destroyWindows() {
  Display* display = connection_.display();
  for (Window* window : {&input_, &surface_}) {
    if (*window == None) continue;
    connection_.removeWindowHandler(*window);
    owner_.cursors().removeWindow(*window);
    XDestroyWindow(display, *window);
    *window = None;
  }
  XFlush(display);
}

std::vector<Window> X11Panel::windows() const {
  std::vector<Window> list;
  if (input_ != None) list.push_back(input_);
  // The hint counts only while it is mapped; the surface of another style does as soon as it
  // exists.
  if (surface_ != None && (style_ != PanelStyle::Borderless || hintShown_)) list.push_back(surface_);
  return list;
}

// For a Borderless panel this moves just the input window. The hint's place depends on its text
// and is worked out in placeHint, so callers follow up with a forced redraw.
void X11Panel::placeWindows() {
  if (closed_) return;
  Rect r = frameInRoot();
  Display* display = connection_.display();
  if (input_ != None) {
    XMoveResizeWindow(display, input_, static_cast<int>(r.x), static_cast<int>(r.y), static_cast<unsigned>(r.width),
                      static_cast<unsigned>(r.height));
  } else {
    XMoveResizeWindow(display, surface_, static_cast<int>(r.x), static_cast<int>(r.y), static_cast<unsigned>(r.width),
                      static_cast<unsigned>(r.height));
  }
}

void X11Panel::setFrame(Rect frame) {
  frame_ = frame;
  placeWindows();
  view_.updateTrackingAreas();
  redraw(true);
  invalidateCursorRects();
}

// The size stays the same, and with it the bounds the view is given, so tracking areas and cursor
// rectangles are not asked for again.
void X11Panel::setFrameOrigin(Point origin) {
  frame_.x = origin.x;
  frame_.y = origin.y;
  placeWindows();
  redraw(true);
}

void X11Panel::setBackground(Colour colour) {
  background_ = colour;
  // The background is not among the recorded operations, so the comparison alone would miss its
  // change.
  redraw(true);
}

void X11Panel::setMouseEvents(MouseEvents events) {
  mouseEvents_ = events;
  clickThrough(input_, events == MouseEvents::Ignored);
  XFlush(connection_.display());
}

void X11Panel::setMouseMovedEvents(desktop::MouseMovedEvents events) {
  motion_ = events == desktop::MouseMovedEvents::Accepted;
  if (input_ == None) return;
  // XSelectInput replaces the whole mask, so the basic events have to be named again along with
  // motion.
  long mask = kInputEvents;
  if (motion_) mask |= PointerMotionMask;
  XSelectInput(connection_.display(), input_, mask);
}

void X11Panel::setTitle(std::string_view title) {
  title_ = title;
  for (Window window : {input_, surface_}) {
    if (window == None) continue;
    XChangeProperty(connection_.display(), window, connection_.atom("_NET_WM_NAME"), connection_.atom("UTF8_STRING"), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(title_.data()), static_cast<int>(title_.size()));
  }
}

void X11Panel::setNeedsDisplay() { redraw(false); }

// Asks the view for its picture; repaints only when it changed (the tick asks every 0.04 s).
void X11Panel::redraw(bool force) {
  if (closed_) return;
  RecordingCanvas canvas;
  view_.draw(canvas, Rect{0, 0, frame_.width, frame_.height});
  // A forced pass goes on even with equal operations, since the window may have moved, changed
  // size or been unmapped.
  if (!force && canvas.ops == drawn_) return;
  drawn_ = std::move(canvas.ops);
  if (style_ == PanelStyle::Borderless) {
    placeHint();
  } else {
    paintSurface();
  }
}

// Draws the texts once where nobody sees them, so that the font work and the sending of glyphs to
// the server are done before they are first shown. It helps for text drawn later at the same font
// size, as glyphs are cached per size. The texts land on top of each other, which does not matter
// as the picture is thrown away.
void X11Panels::drawAhead(const std::vector<std::string_view>& texts, double fontSize) {
  constexpr int kWidth = 1024;  // glyphs outside the surface would be skipped, not drawn
  constexpr int kHeight = 64;
  Display* display = connection_.display();
  const int screen = connection_.screen();
  Pixmap pixmap = XCreatePixmap(display, connection_.root(), kWidth, kHeight, DefaultDepth(display, screen));
  cairo_surface_t* surface = cairo_xlib_surface_create(display, pixmap, DefaultVisual(display, screen), kWidth, kHeight);
  cairo_t* cr = cairo_create(surface);
  for (std::string_view text : texts) {
    PangoLayout* layout = pango::textLayout(cr, text, fontSize);
    cairo_move_to(cr, 0, 0);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
  }
  cairo_destroy(cr);
  // Cairo must be done with the pixmap before it is freed.
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);
  XFreePixmap(display, pixmap);
  XFlush(display);
}

// The overlay shows only its text: fills of the transparent view have nothing to paint here.
void X11Panel::placeHint() {
  Display* display = connection_.display();
  const DrawOp* text = nullptr;
  for (const DrawOp& op : drawn_) {
    // The loop runs to the end, so the last text that is not empty decides the place and size.
    if (op.kind == DrawOp::Kind::Text && !op.text.empty()) text = &op;
  }
  if (!text) {
    if (hintShown_) XUnmapWindow(display, surface_);
    hintShown_ = false;
    return;
  }
  auto [width, height] = textSize(*text);
  Rect r = frameInRoot();
  int x = static_cast<int>(r.x + text->origin.x);
  // The origin is the text's lower edge, counted up from the frame's bottom. With the frame's top
  // at 780, a height of 200, an origin y of 20 and text 16 high, the window's top is 780 + 200 -
  // 20 - 16 = 944.
  int y = static_cast<int>(r.y + r.height - text->origin.y - height);
  XMoveResizeWindow(display, surface_, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
  // While the panel is ordered out the hint is placed but not mapped; orderFrontRegardless comes
  // back here through a forced redraw.
  if (visible_ && !hintShown_) {
    XMapRaised(display, surface_);
    hintShown_ = true;
  }
  paintSurface();
}

void X11Panel::paintSurface() {
  if (closed_ || surface_ == None) return;
  Display* display = connection_.display();
  XWindowAttributes attributes;
  // The size comes from the server, which has handled any earlier resize request by the time it
  // answers.
  if (!XGetWindowAttributes(display, surface_, &attributes)) return;
  cairo_surface_t* surface = cairo_xlib_surface_create(display, surface_, attributes.visual, attributes.width, attributes.height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  // Without a compositor nothing shows through: a translucent background is drawn over black.
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  if (style_ == PanelStyle::Borderless) {
    for (const DrawOp& op : drawn_) {
      // The window itself sits at the text's origin, so the text starts at 0 and rests on the
      // window's lower edge.
      if (op.kind == DrawOp::Kind::Text && !op.text.empty()) paintText(cr, op, 0, attributes.height);
    }
  } else {
    // Blended over the black: white with an alpha of 0.5 comes out as a middle grey.
    setColour(cr, background_);
    cairo_paint(cr);
    for (const DrawOp& op : drawn_) {
      if (op.kind == DrawOp::Kind::Fill) {
        cairo_save(cr);
        // A fill replaces what is under it, the panel's background included, rather than blending
        // with it.
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        setColour(cr, op.colour);
        // In a window 200 high, a rectangle at y 150 and 30 high starts 200 - 150 - 30 = 20 pixels
        // from the top.
        cairo_rectangle(cr, op.rect.x, attributes.height - op.rect.y - op.rect.height, op.rect.width, op.rect.height);
        cairo_fill(cr);
        cairo_restore(cr);
      } else {
        paintText(cr, op, op.origin.x, attributes.height - op.origin.y);
      }
    }
  }
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  cairo_surface_destroy(surface);
  XFlush(display);
}

void X11Panel::orderFrontRegardless() {
  if (closed_) return;
  Display* display = connection_.display();
  // Set before the redraw below, because placeHint maps the hint only for a visible panel.
  visible_ = true;
  if (input_ != None) XMapRaised(display, input_);
  if (style_ != PanelStyle::Borderless) {
    XMapRaised(display, surface_);
  } else if (!hintShown_) {
    // Forced, since after orderOut the recorded text may be unchanged while its window is
    // unmapped.
    redraw(true);
  }
  // Mapping raised this panel above the others; restacking puts those of a higher level back on
  // top.
  owner_.restack();
}

void X11Panel::makeKeyAndOrderFront() {
  orderFrontRegardless();
  // orderFrontRegardless returns without a word for a closed panel, whose window ids are None.
  if (closed_) return;
  Window focus = input_ != None ? input_ : surface_;
  // The focus can only go to a viewable window; wait for the map to be done.
  XSync(connection_.display(), False);
  XSetInputFocus(connection_.display(), focus, RevertToPointerRoot, CurrentTime);
  XFlush(connection_.display());
}

void X11Panel::orderOut() {
  if (closed_) return;
  Display* display = connection_.display();
  visible_ = false;
  hintShown_ = false;
  // The release of a key held now goes to another window; if it still counted as held, its next
  // press would pass for a repeat.
  if (input_ != None) owner_.monitors().forgetLocalKeys();
  for (Window window : {input_, surface_}) {
    if (window != None) XUnmapWindow(display, window);
  }
  XFlush(display);
}

void X11Panel::close() {
  if (closed_) return;
  // orderOut does nothing on a closed panel, so the flag is set last.
  orderOut();
  destroyWindows();
  closed_ = true;
}

void X11Panel::invalidateCursorRects() {
  if (input_ == None || closed_) return;
  std::vector<desktop::CursorRect> rects = view_.cursorRects(Rect{0, 0, frame_.width, frame_.height});
  if (rects.empty()) return;
  // Only the first rectangle's cursor is used, whatever its area; with none given, the current
  // cursor stays.
  owner_.cursors().set(rects.front().cursor);
}

void X11Panel::discardCursorRects() {
  if (input_ == None || closed_) return;
  owner_.cursors().clear(input_);
}

void X11Panel::handleSurface(XEvent& event) {
  // A count above 0 means more exposures of the same series follow. The whole window is repainted
  // at the last one, from the recorded operations and without asking the view.
  if (event.type == Expose && event.xexpose.count == 0) paintSurface();
}

void X11Panel::handleInput(XEvent& event) {
  // Each view call may end the capture and destroy this panel: nothing below touches it after.
  switch (event.type) {
    case ButtonPress: {
      // With a frame 200 high, a click 30 pixels below the top becomes y 170 in the view.
      Point inView{static_cast<double>(event.xbutton.x), frame_.height - event.xbutton.y};
      // An event carries one button, so after a mouseDown that destroyed the panel the next test
      // fails on the event alone and view_ is not read again.
      if (event.xbutton.button == Button1) view_.mouseDown(inView);
      if (event.xbutton.button == Button3) view_.rightMouseDown(inView);
      return;
    }
    case KeyPress:
    case KeyRelease:
      // Releases are handed over as well as presses, since the monitors keep track of which keys
      // are held.
      owner_.monitors().localKeyPress(event);
      return;
    case EnterNotify:
      view_.mouseEntered();
      return;
    case LeaveNotify:
      view_.mouseExited();
      return;
    case MotionNotify:
      // Motion events queued before the mask was changed can still arrive, so the flag is checked
      // here too.
      if (motion_) view_.mouseMoved();
      return;
    default:
      return;
  }
}

}  // namespace platform::x11
