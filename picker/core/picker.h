#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "capture.h"
#include "config.h"
#include "control_file.h"
#include "emitter.h"
#include "overlay.h"
#include "platform/desktop/desktop.h"
#include "side_channels.h"
#include "window_queries.h"

namespace picker {

// The view-picker: owns the desktop bundle and the parts (the capture, its overlay, the side
// channels), and hands them the tick, the key and mouse monitors and the activations in the order
// the picker's promises need. Start-up, trust and the host's life are its own.
class Picker {
 public:
  // The desktop bundle is copied; the services it names must outlive the picker.
  Picker(platform::desktop::Desktop desktop, PickerConfig config, LineSink sink);
  ~Picker();
  Picker(const Picker&) = delete;
  Picker& operator=(const Picker&) = delete;

  // Start-up: cursors, monitors, the first "status", the activation observer and the tick timer.
  void start();

  // The handlers, as the desktop calls them.
  void tick();
  // When the next tick is needed although nothing on the desktop changed: a deadline of the
  // capture or of a side channel, or at once while only looking can tell (the pointer coming to
  // rest on the render view). Nothing when only a change can matter.
  std::optional<double> nextTickDue();
  void globalKeyDown(const platform::desktop::KeyEvent& event);
  platform::desktop::KeyDisposition localKeyDown(const platform::desktop::KeyEvent& event);
  void globalRightMouseDown();
  void applicationActivated();

  // Ends the request and the capture, whatever the state.
  void endCapture(std::string_view reason, SendCancel cancel);

  // What no line tells, for tests and benchmarks: a request may end unsaid before its capture
  // begins, a capture's end drops a waiting replace unsaid, and the cursor the overlay owes back.
  bool requested() const { return capture_.requested(); }
  bool replaceWaiting() const { return capture_.replaceWaiting(); }
  bool ownsCursor() const { return overlay_.ownsCursor(); }

 private:
  void checkTrust();
  void installKeyMonitor();
  void emitStatus();
  double now() { return desktop_.clock.uptime(); }

  platform::desktop::Desktop desktop_;
  const PickerConfig config_;
  Emitter emitter_;
  WindowQueries queries_;
  ControlFile control_;
  // The overlay reports its clicks to the capture, which is built after it (the capture needs the
  // overlay): the overlay calls it only once the capture has made a panel.
  Overlay overlay_;
  Capture capture_;
  SideChannels sideChannels_;

  bool trusted_ = false;
  std::optional<platform::desktop::WatchHandle> controlWatch_;
  std::unique_ptr<platform::desktop::ProcessWatch> hostWatch_;
  std::optional<platform::desktop::MonitorHandle> keyMonitor_;
  std::optional<platform::desktop::MonitorHandle> localKeyMonitor_;
  std::optional<platform::desktop::MonitorHandle> rightMouseMonitor_;
  std::optional<platform::desktop::TimerHandle> timer_;
};

}  // namespace picker
