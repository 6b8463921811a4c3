#pragma once

#include "x_types.h"

#include <map>
#include <set>

#include "connection.h"
#include "platform/desktop/event_monitors.h"

namespace platform::x11 {

// System-wide monitors read XInput 2 raw events on the root: every key and button press of every
// client, seen without a grab, so nothing is taken from the application that gets them. Keys
// that go to one of our own windows are the local monitor's alone, as a system-wide monitor sees
// only events meant for other applications. Control stands in for Command, Alt for Option and
// Super for Control.
class X11EventMonitors : public desktop::EventMonitors {
 public:
  explicit X11EventMonitors(Connection& connection);
  ~X11EventMonitors() override;
  desktop::MonitorHandle addLocalKeyDownMonitor(std::function<desktop::KeyDisposition(const desktop::KeyEvent&)> handler) override;
  // Nothing without XInput 2: raw events are the only way to see other clients' input unseized.
  std::optional<desktop::MonitorHandle> addGlobalKeyDownMonitor(std::function<void(const desktop::KeyEvent&)> handler) override;
  std::optional<desktop::MonitorHandle> addGlobalRightMouseDownMonitor(std::function<void()> handler) override;
  void removeMonitor(desktop::MonitorHandle handle) override;

  // Whether raw events can be had at all (XInput 2 present).
  bool available() const { return connection_.xinputOpcode() >= 0; }
  // A key press on one of our own windows, handed over by the panel that received it.
  desktop::KeyDisposition localKeyPress(XEvent& event);
  // Our windows lost the keyboard (a panel went off the screen): the keys held on them are
  // released to another window, so none of them counts as held any more.
  void forgetLocalKeys() { localPressed_.clear(); }

 private:
  void selectRawEvents();
  void rawEvent(XEvent& event);
  desktop::KeyEvent keyEvent(unsigned keycode, std::set<unsigned>& pressed);
  bool isModifier(unsigned keycode);
  bool focusIsOurs();

  Connection& connection_;
  int listener_ = 0;
  desktop::MonitorHandle next_ = 1;
  std::map<desktop::MonitorHandle, std::function<desktop::KeyDisposition(const desktop::KeyEvent&)>> local_;
  std::map<desktop::MonitorHandle, std::function<void(const desktop::KeyEvent&)>> globalKeys_;
  std::map<desktop::MonitorHandle, std::function<void()>> globalRight_;
  // Keys held down, from the raw stream and from our own windows' events: they give the
  // modifiers and tell an automatic repeat (a second press without a release) from a new press.
  std::set<unsigned> rawPressed_;
  std::set<unsigned> localPressed_;
  bool selected_ = false;
};

}  // namespace platform::x11
