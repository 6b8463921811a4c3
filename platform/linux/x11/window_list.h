#pragma once

#include "x_types.h"

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "connection.h"
#include "platform/desktop/window_list.h"

struct xcb_get_property_reply_t;

namespace platform::x11 {

// The windows of every client, front to back, read afresh at each call: every request of a list
// goes out at once (through the XCB connection under Xlib), and the replies are read after.
class X11WindowList : public desktop::WindowList {
 public:
  explicit X11WindowList(Connection& connection) : connection_(connection) {}
  std::vector<desktop::WindowRecord> windows(desktop::WindowListScope scope) override;

  // The process that created the window: the X Resource extension answers for every client;
  // `_NET_WM_PID` is only what a client chose to say about itself, so it comes second.
  std::optional<pid_t> ownerPid(Window window);
  // The top-level client windows front to back: with a window manager its stacking list, else
  // the root's children resolved to the clients they hold. Override-redirect windows (menus,
  // tooltips, our own panels) are in front of both.
  std::vector<Window> clientsFrontToBack();

 private:
  struct TopLevel {
    Window window;
    bool overrideRedirect;
  };
  std::vector<TopLevel> topLevelsFrontToBack();
  std::vector<Window> resolveClients(const std::vector<Window>& topLevels);
  // Every client's pid by its resource base, from one request: a window belongs to the client
  // whose base is the greatest at or below its id.
  std::vector<std::pair<unsigned long, pid_t>> clientPids();
  int layerOf(bool overrideRedirect, const std::vector<Atom>& types, const std::vector<Atom>& states);
  std::optional<std::string> legacyText(xcb_get_property_reply_t* reply);

  Connection& connection_;
};

}  // namespace platform::x11
