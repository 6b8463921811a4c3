#include "line_output.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "platform/clock.h"

namespace picker {

LineOutput::LineOutput(int fd, std::size_t bound) : fd_(fd), bound_(bound) {
  originalFlags_ = ::fcntl(fd_, F_GETFL);
  if (originalFlags_ >= 0 && (originalFlags_ & O_NONBLOCK) == 0) ::fcntl(fd_, F_SETFL, originalFlags_ | O_NONBLOCK);
}

LineOutput::~LineOutput() {
  if (originalFlags_ >= 0) ::fcntl(fd_, F_SETFL, originalFlags_);
}

void LineOutput::push(std::string_view line) {
  if (end_ != End::None) return;
  queued_.append(line);
  queued_.push_back('\n');
  flush();
  if (end_ == End::None && waiting() > bound_) finish(End::ReaderStalled);
}

void LineOutput::flush() {
  while (end_ == End::None && waiting() > 0) {
    ssize_t written = ::write(fd_, queued_.data() + sent_, waiting());
    if (written > 0) {
      sent_ += static_cast<std::size_t>(written);
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    // A closed pipe (EPIPE, with SIGPIPE ignored), a descriptor that was never open, a full disk:
    // no later line can reach the reader either.
    finish(End::ReaderGone);
  }
  if (sent_ == queued_.size()) {
    queued_.clear();
    sent_ = 0;
  } else if (sent_ > queued_.size() / 2) {
    // Moving the rest forward costs less than what was sent since the last move.
    queued_.erase(0, sent_);
    sent_ = 0;
  }
}

void LineOutput::drain(double seconds) {
  const double deadline = platform::uptimeSeconds() + seconds;
  flush();
  while (end_ == End::None && waiting() > 0) {
    double left = deadline - platform::uptimeSeconds();
    if (left <= 0) return;
    pollfd ready{fd_, POLLOUT, 0};
    int milliseconds = std::max(1, static_cast<int>(std::ceil(left * 1000)));
    if (::poll(&ready, 1, milliseconds) < 0 && errno != EINTR) return;
    flush();
  }
}

void LineOutput::finish(End why) {
  end_ = why;
  queued_.clear();
  queued_.shrink_to_fit();
  sent_ = 0;
}

}  // namespace picker
