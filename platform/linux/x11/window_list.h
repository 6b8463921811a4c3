#pragma once

#include "x_types.h"

#include <optional>
#include <sys/types.h>
#include <vector>

#include "connection.h"
#include "desktop_model.h"
#include "platform/desktop/window_list.h"

namespace platform::x11 {

// The windows of every client, front to back, as the desktop model keeps them from the server's
// events: the picker's connection feeds the model every event, and the list is the model's order
// and records in the picker's terms (layers, top-left bounds, alpha). A list over a desktop where
// nothing changed asks the server nothing.
class X11WindowList : public desktop::WindowList {
 public:
  explicit X11WindowList(Connection& connection);
  ~X11WindowList() override;
  X11WindowList(const X11WindowList&) = delete;
  X11WindowList& operator=(const X11WindowList&) = delete;

  std::vector<desktop::WindowRecord> windows(desktop::WindowListScope scope) override;

  std::optional<pid_t> ownerPid(Window window) { return model_.ownerPid(window); }
  // The top-level client windows front to back: with a window manager its stacking list, else
  // the root's children resolved to the clients they hold. Override-redirect windows (menus,
  // tooltips, our own panels) are in front of both.
  std::vector<Window> clientsFrontToBack();

  DesktopModel& model() { return model_; }

 private:
  int layerOf(const WindowState& state);

  Connection& connection_;
  DesktopModel model_;
  int observer_ = 0;
};

}  // namespace platform::x11
