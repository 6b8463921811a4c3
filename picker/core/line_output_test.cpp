#include "line_output.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/clock.h"

namespace picker {
namespace {

// A pipe whose ends close with the test; either may be closed early.
struct Pipe {
  Pipe() {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    reader = fds[0];
    writer = fds[1];
  }
  ~Pipe() {
    closeReader();
    closeWriter();
  }
  void closeReader() {
    if (reader >= 0) ::close(reader);
    reader = -1;
  }
  void closeWriter() {
    if (writer >= 0) ::close(writer);
    writer = -1;
  }
  // Up to `most` bytes that are there now.
  std::string readSome(std::size_t most) {
    std::string bytes(most, '\0');
    pollfd ready{reader, POLLIN, 0};
    if (::poll(&ready, 1, 0) <= 0) return "";
    ssize_t n = ::read(reader, bytes.data(), most);
    bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return bytes;
  }
  int reader = -1;
  int writer = -1;
};

// A write to a closed pipe must fail with EPIPE, as it does in the picker, not end the test.
class IgnoredSigpipe {
 public:
  IgnoredSigpipe() { ::sigaction(SIGPIPE, nullptr, &saved_), ::signal(SIGPIPE, SIG_IGN); }
  ~IgnoredSigpipe() { ::sigaction(SIGPIPE, &saved_, nullptr); }

 private:
  struct sigaction saved_ {};
};

// Line i, long enough that a few dozen fill a pipe.
std::string line(int i) { return "{\"i\":" + std::to_string(i) + ",\"pad\":\"" + std::string(3000, 'x') + "\"}"; }

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "a line without its line feed";
  return lines;
}

TEST(LineOutput, AReaderThatDoesNotReadNeverHoldsTheWriterAndLosesNoLine) {
  Pipe pipe;
  LineOutput output(pipe.writer);
  constexpr int kLines = 100;  // about 300 KB: several times what a pipe holds
  for (int i = 0; i < kLines; ++i) output.push(line(i));
  EXPECT_GT(output.waiting(), 0u);
  EXPECT_EQ(output.end(), LineOutput::End::None);

  // A slow reader: a little at a time, the writer flushing whenever the loop would find room.
  std::string received;
  while (output.waiting() > 0) {
    received += pipe.readSome(1000);
    output.flush();
  }
  pipe.closeWriter();
  for (std::string more; !(more = pipe.readSome(65536)).empty();) received += more;

  std::vector<std::string> lines = splitLines(received);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kLines));
  for (int i = 0; i < kLines; ++i) EXPECT_EQ(lines[i], line(i)) << "line " << i;
}

TEST(LineOutput, AReaderThatClosesOrFallsTooFarBehindEndsTheStream) {
  IgnoredSigpipe ignored;
  struct Case {
    const char* what;
    bool closeReaderFirst;
    bool closeReaderAfterQueueing;
    std::size_t bound;
    LineOutput::End end;
  };
  for (const Case& c : {Case{"closed before the first line", true, false, LineOutput::kDefaultBound, LineOutput::End::ReaderGone},
                        Case{"closed with lines queued", false, true, LineOutput::kDefaultBound, LineOutput::End::ReaderGone},
                        Case{"more than the bound unread", false, false, 32 * 1024, LineOutput::End::ReaderStalled}}) {
    Pipe pipe;
    LineOutput output(pipe.writer, c.bound);
    if (c.closeReaderFirst) pipe.closeReader();
    // Enough to fill the pipe and then the small bound; the default bound is never reached.
    for (int i = 0; i < 60 && output.end() == LineOutput::End::None; ++i) output.push(line(i));
    if (c.closeReaderAfterQueueing) {
      EXPECT_GT(output.waiting(), 0u) << c.what;
      pipe.closeReader();
      output.flush();
    }
    EXPECT_EQ(output.end(), c.end) << c.what;
    EXPECT_EQ(output.waiting(), 0u) << c.what << ": an ended stream keeps nothing";

    // Nothing more is written: a reader still there finds only what came before the end.
    if (pipe.reader >= 0) {
      std::string before;
      for (std::string more; !(more = pipe.readSome(65536)).empty();) before += more;
      output.push(line(999));
      EXPECT_EQ(pipe.readSome(65536), "") << c.what;
      EXPECT_EQ(before.find("\"i\":999"), std::string::npos) << c.what;
    }
  }
}

TEST(LineOutput, TheLastDrainDeliversWhatTheReaderTakesAndGivesUpAtItsBound) {
  {
    Pipe pipe;
    LineOutput output(pipe.writer);
    for (int i = 0; i < 60; ++i) output.push(line(i));
    std::string received;
    std::thread reader([&] {
      for (double until = platform::uptimeSeconds() + 10; platform::uptimeSeconds() < until;) {
        pollfd ready{pipe.reader, POLLIN, 0};
        if (::poll(&ready, 1, 100) <= 0) continue;
        char chunk[4096];
        ssize_t n = ::read(pipe.reader, chunk, sizeof chunk);
        if (n <= 0) return;
        received.append(chunk, static_cast<std::size_t>(n));
        if (received.size() >= 60 * line(0).size() + 60) return;
        usleep(1000);
      }
    });
    output.drain(10);
    reader.join();
    EXPECT_EQ(output.waiting(), 0u);
    EXPECT_EQ(splitLines(received).size(), 60u);
  }
  {
    Pipe pipe;
    LineOutput output(pipe.writer);
    for (int i = 0; i < 60; ++i) output.push(line(i));
    double start = platform::uptimeSeconds();
    output.drain(0.2);
    double spent = platform::uptimeSeconds() - start;
    EXPECT_GE(spent, 0.2) << "gave up before its bound";
    EXPECT_LT(spent, 10) << "waited on a reader that never reads";
    EXPECT_GT(output.waiting(), 0u);
  }
}

TEST(LineOutput, TheDescriptorIsNonBlockingWhileItWritesAndGetsItsFlagsBack) {
  Pipe pipe;
  ASSERT_EQ(::fcntl(pipe.writer, F_GETFL) & O_NONBLOCK, 0);
  {
    LineOutput output(pipe.writer);
    EXPECT_NE(::fcntl(pipe.writer, F_GETFL) & O_NONBLOCK, 0);
  }
  EXPECT_EQ(::fcntl(pipe.writer, F_GETFL) & O_NONBLOCK, 0);
}

}  // namespace
}  // namespace picker
