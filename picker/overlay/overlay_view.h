#pragma once

#include <vector>

#include "platform/desktop/panels.h"

namespace picker {

class Overlay;

// The overlay panel's content: draws what its overlay says and hands every event to it, the
// clicks on to the overlay's listener.
class OverlayView : public platform::desktop::PanelView {
 public:
  explicit OverlayView(Overlay& overlay) : overlay_(overlay) {}
  void draw(platform::desktop::Canvas& canvas, platform::desktop::Rect bounds) override;
  std::vector<platform::desktop::CursorRect> cursorRects(platform::desktop::Rect bounds) override;
  void updateTrackingAreas() override;
  void mouseDown(platform::desktop::Point point) override;
  void rightMouseDown(platform::desktop::Point point) override;
  void mouseEntered() override;
  void mouseMoved() override;
  void mouseExited() override;
  void cursorUpdate() override;

 private:
  Overlay& overlay_;
};

}  // namespace picker
