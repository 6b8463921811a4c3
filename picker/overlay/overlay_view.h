#pragma once

#include <string>

#include "platform/desktop/panels.h"

namespace picker {

class Picker;

// The overlay's content: hands every event to the picker, which owns the state it depends on.
class PickerView : public platform::desktop::PanelView {
 public:
  explicit PickerView(Picker& picker) : picker_(picker) {}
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
  Picker& picker_;
};

// The notice panel's content: one line of text in a label.
class NoticeView : public platform::desktop::PanelView {
 public:
  void setText(std::string text) { text_ = std::move(text); }
  const std::string& text() const { return text_; }
  void draw(platform::desktop::Canvas& canvas, platform::desktop::Rect bounds) override;
  std::vector<platform::desktop::CursorRect> cursorRects(platform::desktop::Rect) override { return {}; }

 private:
  std::string text_;
};

}  // namespace picker
