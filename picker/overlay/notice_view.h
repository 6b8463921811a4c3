#pragma once

#include <string>
#include <vector>

#include "platform/desktop/panels.h"

namespace picker {

// The notice panel's content: one line of text in a label.
class NoticeView : public platform::desktop::PanelView {
 public:
  void setText(std::string text) { text_ = std::move(text); }
  void draw(platform::desktop::Canvas& canvas, platform::desktop::Rect bounds) override;
  std::vector<platform::desktop::CursorRect> cursorRects(platform::desktop::Rect) override { return {}; }

 private:
  std::string text_;
};

}  // namespace picker
