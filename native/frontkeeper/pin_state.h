#pragma once

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "platform/app/application.h"
#include "platform/app/window.h"

// The library's one process-wide state record and the binding of the panel.
namespace frontkeeper {

struct PinState {
  platform::app::WeakWindow target;
  platform::app::WindowLevel originalLevel = 0;
  bool originalHides = false;
  bool pinned = false;
  bool brushActive = false;
  platform::app::WeakWindow brushKeyWindow;
  pid_t rendererOwner = 0;
  std::optional<std::string> rendererPath;
  pid_t pickerOwner = 0;
  std::optional<std::string> pickerPath;
  std::optional<platform::app::TimerToken> guardTimer;
  std::vector<platform::app::ObserverToken> observers;
  std::optional<platform::app::ObserverToken> workspaceObserver;
  bool repairing = false;
};

PinState& pinState();

// The bound panel, or null when unbound or when the panel has gone away.
platform::app::Window* boundPanel();

// Binds the one window titled `title`; 1 on success, 0 when refused.
int bindPanel(const char* title);
// Ends the binding, removes observers and timer, restores the panel.
void releasePanel();
// Remembers the key window unless it is the panel.
void captureFocus();

}  // namespace frontkeeper
