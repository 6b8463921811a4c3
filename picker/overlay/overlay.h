#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/desktop/cursors.h"
#include "platform/desktop/panels.h"
#include "platform/desktop/pointer.h"

namespace picker {

class OverlayView;

enum class CaptureMode { Pick, Replace };

// The state of the capture that the overlay draws and chooses its cursor by. The capture hands
// over a new one whenever one of them changes.
struct OverlayState {
  bool capturing = false;  // a request is pending and its capture runs
  CaptureMode mode = CaptureMode::Pick;
  bool ready = false;
  bool earlyClick = false;
};

// Whoever runs the capture: takes the clicks on the overlay and answers the one question about
// the desktop that the overlay cannot.
class OverlayListener {
 public:
  virtual ~OverlayListener() = default;
  // A click on the overlay, at a point in view coordinates (origin lower-left).
  virtual void overlayMouseDown(platform::desktop::Point inView) = 0;
  virtual void overlayRightMouseDown() = 0;
  // Whether the point (top-left global) shows the capture's window rather than one in front of it.
  virtual bool showsTarget(platform::desktop::Point topLeft) = 0;
};

// What the overlay showed as it was closed, for the capture's last report.
struct OverlayClosing {
  bool visible = false;
  bool clickThrough = true;
  double alpha = 0;
};

// The transparent panel laid over the render view during a capture: its placement, its hint, its
// tracking area and the picker's cursors. Every method tolerates a missing panel.
class Overlay {
 public:
  // The listener is only called while a panel exists, so it may be built after the overlay.
  Overlay(platform::desktop::Panels& panels, platform::desktop::Cursors& cursors, platform::desktop::Pointer& pointer,
          OverlayListener& listener);
  ~Overlay();
  Overlay(const Overlay&) = delete;
  Overlay& operator=(const Overlay&) = delete;

  // The eyedropper and the paint bucket; either may be missing, which only costs the cursor.
  void loadCursors();
  void setState(const OverlayState& state);

  // A new panel, hidden and click-through; a previous one is dropped.
  void create();
  // Sizes the panel to width × height with its left and bottom edges on the client area's (top-left
  // global); mainTop converts to the panel's bottom-left coordinates.
  void place(platform::desktop::Rect client, double width, double height, double mainTop);
  void takeMouseEvents();
  void redraw();
  void makeKeyAndOrderFront();
  // Shows the mode's cursor while the pointer is over the visible render view, the arrow otherwise
  // when the picker's cursor was showing; another application's cursor is left alone.
  void updateCursor();
  // Drops the cursor rectangles, gives the arrow back when the picker's cursor was showing, makes
  // the panel click-through and invisible, and takes it off the screen.
  void hide();
  // Hides the panel unless it is off the screen and click-through already.
  void ensureHidden();
  // Closes the panel for good and forgets it.
  OverlayClosing close();

  // The panel's frame (bottom-left global); empty without a panel.
  platform::desktop::Rect frame();
  // Whether the cursor on screen is the picker's, so that the overlay owes the arrow back.
  bool ownsCursor() const { return ownsCursor_; }

  // For the view.
  void draw(platform::desktop::Canvas& canvas, platform::desktop::Rect bounds);
  std::vector<platform::desktop::CursorRect> cursorRects(platform::desktop::Rect bounds);
  void updateTrackingAreas();
  void mouseExited();
  OverlayListener& listener() { return listener_; }

 private:
  const std::optional<platform::desktop::CursorHandle>& modeCursor() const;

  platform::desktop::Panels& panels_;
  platform::desktop::Cursors& cursors_;
  platform::desktop::Pointer& pointer_;
  OverlayListener& listener_;
  OverlayState state_;
  // Where the panel lies: the capture's client area, top-left global.
  platform::desktop::Rect client_;
  std::optional<platform::desktop::CursorHandle> pickerCursor_;
  std::optional<platform::desktop::CursorHandle> replaceCursor_;
  bool ownsCursor_ = false;
  // The view is declared before its panel so that a panel never outlives the view it draws.
  std::unique_ptr<OverlayView> view_;
  std::unique_ptr<platform::desktop::Panel> panel_;
};

}  // namespace picker
