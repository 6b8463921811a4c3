#include "process_watch.h"

#include <errno.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform::x11 {

namespace {

class PidfdWatch final : public desktop::ProcessWatch {
 public:
  PidfdWatch(pid_t pid, X11MainLoop& loop) : loop_(loop) {
#ifdef SYS_pidfd_open
    fd_ = pid > 0 ? static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)) : -1;
#else
    errno = ENOSYS;
#endif
    if (fd_ >= 0) {
      descriptor_ = loop_.addDescriptor(fd_, [this] { finish(); });
      return;
    }
    if (pid > 0 && errno == ESRCH) {
      // Gone before it could be followed.
      ended_ = true;
      loop_.noteChange();
      return;
    }
    // Another reason (an old kernel, a sandbox): look at every interval.
    polling_ = true;
    loop_.holdPolling();
  }

  ~PidfdWatch() override {
    if (descriptor_) loop_.removeDescriptor(descriptor_);
    if (fd_ >= 0) ::close(fd_);
    if (polling_) loop_.releasePolling();
  }
  PidfdWatch(const PidfdWatch&) = delete;
  PidfdWatch& operator=(const PidfdWatch&) = delete;

  bool ended() override { return ended_; }

 private:
  // A pidfd stays readable once its process ended: it is taken out of the loop's sources.
  void finish() {
    ended_ = true;
    loop_.removeDescriptor(descriptor_);
    descriptor_ = 0;
  }

  X11MainLoop& loop_;
  int fd_ = -1;
  int descriptor_ = 0;
  bool ended_ = false;
  bool polling_ = false;
};

}  // namespace

std::unique_ptr<desktop::ProcessWatch> watchProcess(pid_t pid, X11MainLoop& loop) {
  return std::make_unique<PidfdWatch>(pid, loop);
}

}  // namespace platform::x11
