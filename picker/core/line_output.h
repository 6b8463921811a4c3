#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace picker {

// The picker's event stream on a descriptor (standard output in picker mode), written without
// ever waiting on its reader: what the descriptor does not take at once waits here, in order and
// whole, until the descriptor becomes writable again. A plug-in that hangs must never hold the
// picker's tick, and with it the overlay over the user's renderer.
class LineOutput {
 public:
  // What the queue may hold before the reader counts as gone: many thousand ordinary lines, and a
  // hundred of the longest a configuration can make.
  static constexpr std::size_t kDefaultBound = 4 * 1024 * 1024;

  enum class End {
    None,
    ReaderGone,     // the reader closed its end, or the descriptor cannot be written at all
    ReaderStalled,  // more than the bound waits unread
  };

  // Makes the descriptor non-blocking; the destructor gives it its flags back, since a terminal
  // shares them with the shell that started us.
  explicit LineOutput(int fd, std::size_t bound = kDefaultBound);
  ~LineOutput();
  LineOutput(const LineOutput&) = delete;
  LineOutput& operator=(const LineOutput&) = delete;

  // Queues the line and its line feed, then writes what the descriptor takes now. Nothing is
  // written once the stream has ended.
  void push(std::string_view line);
  // Writes what the descriptor takes now; for when it has become writable.
  void flush();
  // Writes for at most the given seconds, waiting for the reader: the last words of the process.
  void drain(double seconds);

  int descriptor() const { return fd_; }
  // Bytes queued that the descriptor has not taken yet.
  std::size_t waiting() const { return queued_.size() - sent_; }
  End end() const { return end_; }

 private:
  void finish(End why);

  int fd_;
  std::size_t bound_;
  int originalFlags_ = -1;
  // The queue is one buffer: lines go out in the order they came, and a partial write leaves the
  // rest of its line first in line.
  std::string queued_;
  std::size_t sent_ = 0;
  End end_ = End::None;
};

}  // namespace picker
