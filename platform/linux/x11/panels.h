#pragma once

#include "x_types.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "connection.h"
#include "cursors.h"
#include "event_monitors.h"
#include "platform/desktop/panels.h"

namespace platform::x11 {

class X11Panel;

// Panels work without a compositor (an ARGB window with alpha 0 shows black without one):
// - the overlay (PanelStyle::Borderless) is an override-redirect InputOnly window over the client
//   area that takes the click and carries the cursor, plus a small override-redirect window that
//   shows only the text the view draws (the hint), with an empty input shape so clicks pass it;
// - the notice (PanelStyle::BorderlessNonActivating) is one override-redirect window that paints
//   its background and text, also with an empty input shape, and never takes the focus.
// Levels order our panels among themselves; override-redirect windows lie above every managed one.
class X11Panels : public desktop::Panels {
 public:
  X11Panels(Connection& connection, X11Cursors& cursors, X11EventMonitors& monitors)
      : connection_(connection), cursors_(cursors), monitors_(monitors) {}
  std::unique_ptr<desktop::Panel> create(desktop::PanelStyle style, desktop::Rect frame, desktop::PanelView& view) override;

  // Stacks the visible panels in level order above everything else.
  void restack();
  // Draws the texts once on a pixmap that is thrown away: the first drawing of a glyph on the
  // display rasterises and uploads it, about 10 ms for a hint, which would otherwise fall on the
  // moment a panel first shows it.
  void drawAhead(const std::vector<std::string_view>& texts, double fontSize);
  void forget(X11Panel* panel) { panels_.erase(panel); }

  Connection& connection() { return connection_; }
  X11Cursors& cursors() { return cursors_; }
  X11EventMonitors& monitors() { return monitors_; }

 private:
  Connection& connection_;
  X11Cursors& cursors_;
  X11EventMonitors& monitors_;
  std::set<X11Panel*> panels_;
};

// What a view drew in one pass, replayed onto X windows.
struct DrawOp {
  enum class Kind { Fill, Text } kind;
  desktop::Rect rect;
  desktop::Colour colour;
  std::string text;
  desktop::Point origin;
  desktop::TextStyle style;
  std::optional<double> maxWidth;
  bool operator==(const DrawOp& other) const;
};

class X11Panel : public desktop::Panel {
 public:
  X11Panel(X11Panels& owner, desktop::PanelStyle style, desktop::Rect frame, desktop::PanelView& view);
  ~X11Panel() override;
  void setFrame(desktop::Rect frame) override;
  void setFrameOrigin(desktop::Point origin) override;
  desktop::Rect frame() override { return frame_; }
  void setLevel(int level) override { level_ = level; }
  int level() const { return level_; }
  void setAlpha(double alpha) override { alpha_ = alpha; }
  double alpha() override { return alpha_; }
  void setOpacity(desktop::Opacity) override {}
  void setBackground(desktop::Colour colour) override;
  void setShadow(desktop::Shadow) override {}
  void setHidesOnDeactivate(desktop::HideOnDeactivate) override {}
  void setMouseEvents(desktop::MouseEvents events) override;
  desktop::MouseEvents mouseEvents() override { return mouseEvents_; }
  void setMouseMovedEvents(desktop::MouseMovedEvents events) override;
  void setTitle(std::string_view title) override;
  void setNeedsDisplay() override;
  void makeKeyAndOrderFront() override;
  void orderFrontRegardless() override;
  void orderOut() override;
  bool isVisible() override { return visible_; }
  void close() override;
  void removeTrackingAreas() override {}
  void addTrackingArea(desktop::Rect, std::uint32_t) override {}
  void invalidateCursorRects() override;
  void discardCursorRects() override;

  // The windows in stacking order, bottom first; for restacking.
  std::vector<Window> windows() const;

 private:
  void createWindows();
  void destroyWindows();
  desktop::Rect frameInRoot() const;
  void placeWindows();
  void redraw(bool force);
  void paintSurface();
  void placeHint();
  void handleInput(XEvent& event);
  void handleSurface(XEvent& event);
  void clickThrough(Window window, bool ignore);

  X11Panels& owner_;
  Connection& connection_;
  desktop::PanelStyle style_;
  desktop::PanelView& view_;
  desktop::Rect frame_;
  int level_ = 0;
  double alpha_ = 1;
  desktop::Colour background_{0, 0, 0, 0};
  desktop::MouseEvents mouseEvents_ = desktop::MouseEvents::Taken;
  bool motion_ = false;
  bool visible_ = false;
  bool closed_ = false;
  std::string title_;
  Window input_ = 0;    // the overlay's input window
  Window surface_ = 0;  // the hint (overlay) or the whole panel (notice)
  std::vector<DrawOp> drawn_;
  bool hintShown_ = false;
};

}  // namespace platform::x11
