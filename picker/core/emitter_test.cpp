/*
 * Runs an Emitter through a real LineOutput into a file and checks the bytes that a reader would
 * get. The simulated desktop serves as the clock, so uptime moves only when the test advances it
 * and can be compared exactly.
 */
#include "emitter.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "line_output.h"
#include "picker_test_support.h"

namespace picker::testing {
namespace {

// Runs the action with a LineOutput on a file, as picker mode has one on standard output, and
// answers what was written.
std::string captureOutput(const std::function<void(LineSink)>& action) {
  TempDir dir;
  std::string path = dir.path() + "/stdout";
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  {
    // The inner block ends this object before the descriptor is closed, because its destructor
    // still restores the descriptor's flags.
    LineOutput output(fd);
    action([&](std::string_view line) { output.push(line); });
  }
  ::close(fd);
  return readBoundedFile(path).value_or("");
}

TEST(Emitter, OneCompactLinePerEventWithKindNonceAndUptime) {
  SimDesktop desktop;
  std::string written = captureOutput([&](LineSink sink) {
    Emitter emitter("n-\"quoted\"", desktop, std::move(sink));
    // The payload brings its own kind, which must lose to the one passed to emit.
    emitter.emit("status", Json{{"accessibility", true}, {"kind", "spoofed"}, {"nested", Json{{"a", 1}}}});
    desktop.advance(1.5);
    emitter.emit("ready");
  });
  ASSERT_FALSE(written.empty());
  EXPECT_EQ(written.back(), '\n');
  std::vector<Json> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = written.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = written.substr(start, end - start);
    EXPECT_EQ(line.find(": "), std::string::npos) << line;  // compact
    lines.push_back(Json::parse(line));
  }
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["kind"], "status");
  EXPECT_EQ(lines[0]["nonce"], "n-\"quoted\"");
  EXPECT_EQ(lines[0]["accessibility"], true);
  // Comparing the whole object also proves that an event without a payload carries no further
  // member.
  EXPECT_EQ(lines[1], (Json{{"kind", "ready"}, {"nonce", "n-\"quoted\""}, {"uptime", desktop.uptime()}}));
  EXPECT_DOUBLE_EQ(lines[1]["uptime"].get<double>() - lines[0]["uptime"].get<double>(), 1.5);
}

}  // namespace
}  // namespace picker::testing
