// The picker as plugin-sim's child: its configuration, its lines, its end.
#include "picker_side.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace pluginsim {
namespace {

namespace fs = std::filesystem;

// Json::parse throws on empty text, so a missing or empty file fails the test instead of being
// compared as null.
Json readJson(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return Json::parse(text.str());
}

// Gives each test a temporary root for its script and for the private directories. The PickerSide
// objects are locals of the test body, so they are gone before TearDown removes the root.
class PickerSideTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "picker-side.XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so the string must be mutable and holds the
    // real path afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }

  // A picker that is a shell script of our own.
  std::string script(const std::string& body) {
    const std::string path = (root_ / "picker.sh").string();
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    // The temporary stream above is closed by now. Linux refuses to execute a file that is still
    // open for writing, and executing it also needs the owner's execute bit.
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }

  // Reads and answers lines until the picker has ended and everything it wrote is read.
  std::vector<Answer> readToEnd(PickerSide& side) {
    std::vector<Answer> all;
    // 3000 rounds of 10 ms give up after about 30 seconds, so a picker that never closes its
    // output cannot hang the test.
    for (int i = 0; i < 3000; ++i) {
      for (Answer& answer : side.readLines()) all.push_back(std::move(answer));
      // This is checked after the answers are collected, because the call that sees the end of the
      // output also returns the last lines.
      if (side.process().stdoutDescriptor() < 0) break;
      ::usleep(10000);
    }
    return all;
  }

  fs::path root_;
};

TEST_F(PickerSideTest, TheConfigurationNamesUsAsHostWithAFreshNonceAndTheControlFile) {
  PickerSide side(root_.string(), Keep::No, PickerOptions{FAKE_PICKER, "/opt/d5", true, {}});
  ::setenv("FAKE_PICKER_EXIT", "0", 1);
  // The error is kept and checked only after the variable is unset: a failing ASSERT returns at
  // once and would leave it set for later tests.
  const std::string error = side.start();
  ::unsetenv("FAKE_PICKER_EXIT");
  ASSERT_EQ(error, "");
  const Json config = readJson(side.configPath());
  EXPECT_EQ(config, (Json{{"nonce", side.nonce()}, {"ownerPath", "/opt/d5"}, {"control", side.controlPath()},
                          {"hostPid", ::getpid()}, {"diagnostics", true}}));
  EXPECT_EQ(side.nonce().size(), 36u);
  // No event line has been answered yet, so this is still the first control file, written by the
  // constructor with armed false.
  EXPECT_EQ(readJson(side.controlPath()), (Json{{"nonce", side.nonce()}, {"armed", false}}));
  const std::vector<Answer> answers = readToEnd(side);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].event["kind"], "status");
  EXPECT_FALSE(answers[0].foreign);

  // Another run gets another nonce, in a directory of its own.
  PickerSide other(root_.string(), Keep::No, PickerOptions{FAKE_PICKER, "/opt/d5", false, {}});
  EXPECT_NE(other.nonce(), side.nonce());
  EXPECT_NE(other.directory(), side.directory());
}

TEST_F(PickerSideTest, LinesSplitAcrossWritesAndAnUnterminatedLastLineAreAllRead) {
  // The first line breaks off inside "status", so readLines has to keep the piece until the rest
  // arrives. The doubled newline adds an empty line, and "partial" counts only once the output has
  // ended, which makes three answers.
  const std::string picker = script(
      "printf '{\"kind\":\"sta'; sleep 0.2; printf 'tus\",\"nonce\":\"x\"}\\n\\n'; sleep 0.1; printf 'partial'");
  PickerSide side(root_.string(), Keep::No, PickerOptions{picker, "/opt/d5", false, {}});
  ASSERT_EQ(side.start(), "");
  const std::vector<Answer> answers = readToEnd(side);
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0].event["kind"], "status");
  EXPECT_TRUE(answers[0].foreign) << "nonce x is not ours";
  EXPECT_EQ(answers[1].event, (Json{{"unparsable", ""}}));
  EXPECT_EQ(answers[2].event, (Json{{"unparsable", "partial"}}));
  std::optional<WorkerExit> exit;
  // The output can end before the process can be reaped, so tryReap is polled, again for about 30
  // seconds at most.
  for (int i = 0; i < 3000 && !exit; ++i) {
    exit = side.process().tryReap();
    if (!exit) ::usleep(10000);
  }
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->status, 0);
}

TEST_F(PickerSideTest, ThePrivateDirectoryGoesWithTheObject) {
  std::string directory;
  {
    // The picker is never started here; constructing the object is enough to create the directory.
    PickerSide side(root_.string(), Keep::No, PickerOptions{"/bin/true", "/opt/d5", false, {}});
    directory = side.directory();
    // The mask keeps all nine permission bits, so any access for group or others would fail the
    // comparison.
    EXPECT_EQ(fs::status(directory).permissions() & fs::perms::all, fs::perms::owner_all);
  }
  EXPECT_FALSE(fs::exists(directory));
}

}  // namespace
}  // namespace pluginsim
