/*
 * Checks the stop flag, the clock, path resolution and the signal setup in the test process
 * itself. The flag and the signal handlers are shared by the whole process, so the tests put the
 * flag back to 0 and return the stop signals to their default action.
 */
#include "process_state.h"

#include "failure.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

namespace tavisk {
namespace {

using testing::failureOf;

TEST(Utilities, NeedCancelledAndMonotonic) {
  EXPECT_EQ(failureOf([] { need(false, "Some message"); }), "Some message");
  EXPECT_EQ(failureOf([] { need(true, "Some message"); }), "no failure");
  EXPECT_EQ(failureOf([] { cancelled(); }), "no failure");
  stopped.store(1);
  EXPECT_EQ(failureOf([] { cancelled(); }), "Cancelled");
  stopped.store(0);
  const double a = monotonic();
  const double b = monotonic();
  // Two quick readings may be equal, so the clock is required not to go back rather than to
  // advance.
  EXPECT_LE(a, b);
}

TEST(Utilities, CanonicalResolvesLinksAndRefusesMissingPaths) {
  testing::TempDir dir;
  std::filesystem::create_directory(dir.file("real"));
  std::filesystem::create_directory_symlink(dir.file("real"), dir.file("link"));
  // The temporary directory may itself lie behind a link, so the expected path is resolved too
  // instead of being built from dir.file().
  const std::string resolved = std::filesystem::canonical(dir.file("real")).string();
  EXPECT_EQ(canonical(dir.file("link")), resolved);
  EXPECT_EQ(canonical(dir.file("real/./../real")), resolved);
  EXPECT_EQ(failureOf([&] { canonical(dir.file("absent")); }), "Path cannot be resolved");
}

TEST(SignalHandling, StopSignalsRaiseTheStopFlagAndPipeIsIgnored) {
  installSignalHandling();
  for (const int number : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
    stopped.store(0);
    // raise() returns after the handler has run in this thread, so the flag can be read at once
    // without waiting.
    raise(number);
    EXPECT_EQ(stopped.load(), 1) << number;
  }
  stopped.store(0);
  raise(SIGPIPE);  // would end the process if it were not ignored
  EXPECT_EQ(stopped.load(), 0);
  for (const int number : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) signal(number, SIG_DFL);
}

}  // namespace
}  // namespace tavisk
