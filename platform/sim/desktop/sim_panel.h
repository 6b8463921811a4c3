#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/panels.h"

namespace platform::sim {

class SimDesktop;

// One drawing operation as the simulated canvas recorded it.
struct DrawCommand {
  enum class Kind { Fill, Text };
  Kind kind = Kind::Fill;
  desktop::Rect rect;  // Fill
  desktop::Colour colour;  // Fill
  std::string text;  // Text
  desktop::Point origin;  // Text
  desktop::TextStyle style;  // Text
  std::optional<double> maxWidth;  // Text
};

// A canvas that records what is drawn on it.
class RecordingCanvas : public desktop::Canvas {
 public:
  void fill(desktop::Rect rect, desktop::Colour colour) override;
  void drawText(std::string_view text, desktop::Point origin, const desktop::TextStyle& style,
                std::optional<double> maxWidth) override;
  std::vector<DrawCommand> commands;
};

// A panel of the simulated application: every property the code set stays readable, and the
// desktop shows it as a window of the application's own process while it is ordered in.
class SimPanel : public desktop::Panel {
 public:
  SimPanel(SimDesktop& desktop, desktop::PanelStyle style, desktop::Rect frame, desktop::PanelView& view,
           std::int64_t number);
  ~SimPanel() override;
  SimPanel(const SimPanel&) = delete;
  SimPanel& operator=(const SimPanel&) = delete;

  void setFrame(desktop::Rect frame) override;
  void setFrameOrigin(desktop::Point origin) override;
  desktop::Rect frame() override { return frame_; }
  void setLevel(int level) override { level_ = level; }
  void setAlpha(double alpha) override { alpha_ = alpha; }
  double alpha() override { return alpha_; }
  void setOpacity(desktop::Opacity opacity) override { opacity_ = opacity; }
  void setBackground(desktop::Colour colour) override { background_ = colour; }
  void setShadow(desktop::Shadow shadow) override { shadow_ = shadow; }
  void setHidesOnDeactivate(desktop::HideOnDeactivate hides) override { hidesOnDeactivate_ = hides; }
  void setMouseEvents(desktop::MouseEvents events) override { mouseEvents_ = events; }
  desktop::MouseEvents mouseEvents() override { return mouseEvents_; }
  void setMouseMovedEvents(desktop::MouseMovedEvents events) override { mouseMoved_ = events; }
  void setTitle(std::string_view title) override { title_ = title; }
  void setNeedsDisplay() override { needsDisplay_ = true; }
  void makeKeyAndOrderFront() override;
  void orderFrontRegardless() override;
  void orderOut() override;
  bool isVisible() override { return visible_; }
  void close() override;
  void removeTrackingAreas() override { trackingAreas_.clear(); }
  void addTrackingArea(desktop::Rect rect, std::uint32_t options) override;
  void invalidateCursorRects() override;
  void discardCursorRects() override;

  // What tests and the simulated desktop read.
  desktop::PanelStyle style() const { return style_; }
  int level() const { return level_; }
  desktop::Opacity opacity() const { return opacity_; }
  desktop::Colour background() const { return background_; }
  desktop::Shadow shadow() const { return shadow_; }
  desktop::HideOnDeactivate hidesOnDeactivate() const { return hidesOnDeactivate_; }
  desktop::MouseMovedEvents mouseMovedEvents() const { return mouseMoved_; }
  const std::string& title() const { return title_; }
  bool closed() const { return closed_; }
  bool isKey() const { return key_; }
  std::int64_t number() const { return number_; }
  std::uint64_t frontOrder() const { return frontOrder_; }
  const std::vector<std::pair<desktop::Rect, std::uint32_t>>& trackingAreas() const { return trackingAreas_; }
  const std::vector<desktop::CursorRect>& cursorRects() const { return cursorRects_; }
  // The commands of the latest drawing; empty until the panel was first drawn.
  const std::vector<DrawCommand>& drawing() const { return drawing_; }
  // The texts of the latest drawing, in order.
  std::vector<std::string> drawnTexts() const;
  desktop::PanelView& view() { return view_; }
  // Draws when a redraw is pending and the panel is on screen.
  void displayIfNeeded();
  void clearKey() { key_ = false; }

 private:
  void recomputeCursorRects();

  SimDesktop& desktop_;
  desktop::PanelStyle style_;
  desktop::Rect frame_;
  desktop::PanelView& view_;
  std::int64_t number_;
  int level_ = 0;
  double alpha_ = 1;
  desktop::Opacity opacity_ = desktop::Opacity::Opaque;
  desktop::Colour background_{0.93, 0.93, 0.93, 1};
  desktop::Shadow shadow_ = desktop::Shadow::Shown;
  desktop::HideOnDeactivate hidesOnDeactivate_ = desktop::HideOnDeactivate::Yes;
  desktop::MouseEvents mouseEvents_ = desktop::MouseEvents::Taken;
  desktop::MouseMovedEvents mouseMoved_ = desktop::MouseMovedEvents::NotAccepted;
  std::string title_;
  bool needsDisplay_ = true;
  bool visible_ = false;
  bool closed_ = false;
  bool key_ = false;
  std::uint64_t frontOrder_ = 0;
  std::vector<std::pair<desktop::Rect, std::uint32_t>> trackingAreas_;
  std::vector<desktop::CursorRect> cursorRects_;
  std::vector<DrawCommand> drawing_;
};

}  // namespace platform::sim
