#pragma once

#include <functional>
#include <optional>
#include <sys/types.h>

namespace platform::desktop {

// Which application is in front, and bringing one there.
class Workspace {
 public:
  virtual ~Workspace() = default;
  // The frontmost application's process id, or nothing when no application is in front.
  virtual std::optional<pid_t> frontmostPid() = 0;
  // Brings the process's windows to the front and gives it the keyboard focus. False when the
  // process has nothing to activate.
  virtual bool activate(pid_t pid) = 0;
  // Brings this process in front, taking the focus from whichever application has it.
  virtual void activateSelf() = 0;
  virtual pid_t ownPid() = 0;

  using ActivationHandler = std::function<void(pid_t activated)>;
  // Calls the handler on the main loop, after the fact, whenever an application was activated
  // (this one included). One observer; a second call replaces the first.
  virtual void observeApplicationActivated(ActivationHandler handler) = 0;
};

}  // namespace platform::desktop
