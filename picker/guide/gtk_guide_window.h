#pragma once

#include <gtk/gtk.h>

#include <array>
#include <functional>

#include "permission_guide.h"

namespace picker::guide {

// The guide window in GTK 3: a 640 × 480 content area laid out from kGuideLayout, wrapping
// labels in the default font at the given pixel sizes, the status line in the guide's green or
// in the theme's dimmed (secondary) label style.
class GtkGuideWindow final : public GuideWindow {
 public:
  GtkGuideWindow() = default;
  ~GtkGuideWindow() override;
  GtkGuideWindow(const GtkGuideWindow&) = delete;
  GtkGuideWindow& operator=(const GtkGuideWindow&) = delete;

  // Where the buttons and the close button go.
  void onAction(std::function<void(GuideAction)> handler) { onAction_ = std::move(handler); }
  void onClose(std::function<bool()> handler) { onClose_ = std::move(handler); }

  void build(const std::string& applicationPath) override;
  void setStatus(std::string_view text, StatusColour colour) override;
  void setHint(std::string_view text) override;
  void present() override;

  GtkWidget* window() const { return window_; }
  GtkWidget* content() const { return content_; }
  // The widget of kGuideLayout's element at that index.
  GtkWidget* element(std::size_t index) const { return elements_[index]; }
  GtkWidget* elementWithRole(ElementRole role) const;

 private:
  static void clicked(GtkButton* button, gpointer self);
  static gboolean deleteEvent(GtkWidget*, GdkEvent*, gpointer self);
  static void realized(GtkWidget* widget, gpointer);

  GtkWidget* window_ = nullptr;
  GtkWidget* content_ = nullptr;
  std::array<GtkWidget*, kGuideLayout.size()> elements_{};
  std::function<void(GuideAction)> onAction_;
  std::function<bool()> onClose_;
};

}  // namespace picker::guide
