#pragma once

// An X server of the test's own: Xvfb on a free display, with a window manager on request. It and
// the window manager are children that are killed and reaped when the server object goes.

#include <memory>
#include <string>

#include "support/child.h"

namespace tavisk::testing {

enum class WindowManager { Bare, Openbox };
// "bare" or "openbox": the name of a test's parameter and of its artifacts.
std::string wmName(WindowManager wm);
// Hidden: the server runs without the Generic Event extension, so that no XInput 2 event can
// reach a client (Xvfb cannot leave XInput itself out).
enum class XInputEvents { Delivered, Hidden };

// Xvfb (1280 x 800, no TCP) on a free display: one of TAVISK_TEST_DISPLAYS ("150-179") when set, so
// that test runs side by side keep to numbers of their own, tried in order; else any display the
// server finds free. Its log and the window manager's go to the scratch folder.
class XServer {
 public:
  XServer(WindowManager wm, const std::string& scratch, XInputEvents xinput = XInputEvents::Delivered);
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;
  bool ok() const { return ok_; }
  const std::string& display() const { return display_; }
  void stop();  // the server goes away (a fault the programs under test must survive)
  // Kills the window manager and starts a new one, as a desktop whose window manager crashed and
  // came back; false when there is none or the new one does not come up.
  bool restartWindowManager();

 private:
  bool startWindowManager();

  std::unique_ptr<Child> xvfb_;
  std::unique_ptr<Child> wm_;
  std::string scratch_;
  std::string display_;
  bool ok_ = false;
};

}  // namespace tavisk::testing
