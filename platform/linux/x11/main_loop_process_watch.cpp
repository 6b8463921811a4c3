#include "main_loop_process_watch.h"

#include <errno.h>

#include "base/child_process.h"
#include "base/system_error.h"

namespace platform::x11 {

namespace {

class ExitDescriptorWatch final : public desktop::ProcessWatch {
 public:
  ExitDescriptorWatch(pid_t pid, X11MainLoop& loop) : loop_(loop) {
    int error = ESRCH;
    if (pid > 0) {
      try {
        exit_ = base::openExitDescriptor(pid);
        descriptor_ = loop_.addDescriptor(exit_.get(), [this] { finish(); });
        return;
      } catch (const base::SystemError& failure) {
        error = failure.number();
      }
    }
    if (pid > 0 && error == ESRCH) {
      // Gone before it could be followed.
      ended_ = true;
      loop_.noteChange();
      return;
    }
    // Another reason (an old kernel, a sandbox): look at every interval.
    polling_ = true;
    loop_.holdPolling();
  }

  ~ExitDescriptorWatch() override {
    if (descriptor_) loop_.removeDescriptor(descriptor_);
    if (polling_) loop_.releasePolling();
  }
  ExitDescriptorWatch(const ExitDescriptorWatch&) = delete;
  ExitDescriptorWatch& operator=(const ExitDescriptorWatch&) = delete;

  bool ended() override { return ended_; }

 private:
  // An exit descriptor stays readable once its process ended: it is taken out of the loop's
  // sources.
  void finish() {
    ended_ = true;
    loop_.removeDescriptor(descriptor_);
    descriptor_ = 0;
  }

  X11MainLoop& loop_;
  base::Descriptor exit_;
  int descriptor_ = 0;
  bool ended_ = false;
  bool polling_ = false;
};

}  // namespace

std::unique_ptr<desktop::ProcessWatch> watchProcess(pid_t pid, X11MainLoop& loop) {
  return std::make_unique<ExitDescriptorWatch>(pid, loop);
}

}  // namespace platform::x11
