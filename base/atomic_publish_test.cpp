#include "base/atomic_publish.h"

#include "base/system_error.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace base {
namespace {

std::set<std::string> names(const std::string& folder) {
  std::set<std::string> result;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) result.insert(entry.path().filename());
  return result;
}

using Failure = std::pair<std::string, int>;

// The call and errno of the SystemError an action raises.
template <typename Action>
Failure failureOf(Action action) {
  try {
    action();
  } catch (const SystemError& error) {
    return {error.call(), error.number()};
  }
  return {"no failure", 0};
}

class Publish : public testing::NoDescriptorLeft {
 protected:
  std::string file(const std::string& name) const { return scratch_.file(name); }
  testing::Scratch scratch_;
};

TEST_F(Publish, ReplacesTheFileWholeAndLeavesNoTemporary) {
  testing::writeText(file("control.json"), "old");
  publishFile(file("control.json"), "new content", "control.json.tmp");
  EXPECT_EQ(testing::readText(file("control.json")), "new content");
  struct stat status {};
  ASSERT_EQ(::stat(file("control.json").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_EQ(names(scratch_.path()), std::set<std::string>{"control.json"});
}

// Each step that fails leaves the folder as it was: no temporary, the old file untouched.
TEST_F(Publish, AFailedStepLeavesNoTemporary) {
  testing::writeText(file("result.json"), "old");
  ASSERT_EQ(::mkdir(file("busy").c_str(), 0700), 0);
  const Descriptor folder = openDirectory(scratch_.path());

  // The rename meets a folder.
  EXPECT_EQ(failureOf([&] {
              PendingFile pending(folder.get(), ".tmp-1");
              pending.write("new");
              pending.publish("busy");
            }),
            Failure("renameat", EISDIR));
  // The write meets a full disk: /dev/full takes the temporary's place.
  EXPECT_EQ(failureOf([&] {
              PendingFile pending(folder.get(), ".tmp-2");
              const Descriptor full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
              ASSERT_EQ(::dup3(full.get(), pending.descriptor(), O_CLOEXEC), pending.descriptor());
              pending.write("new");
            }),
            Failure("write", ENOSPC));
  // Published nowhere at all.
  {
    PendingFile pending(folder.get(), ".tmp-3");
    pending.write("new");
  }
  EXPECT_EQ(names(scratch_.path()), (std::set<std::string>{"busy", "result.json"}));
  EXPECT_EQ(testing::readText(file("result.json")), "old");
}

// The temporary is made afresh: an existing name, a link among them, is refused and left alone.
TEST_F(Publish, AnExistingTemporaryIsRefusedAndLeftAlone) {
  testing::writeText(file("target"), "target");
  ASSERT_EQ(::symlink(file("target").c_str(), file(".tmp-link").c_str()), 0);
  testing::writeText(file(".tmp-file"), "someone's");
  for (const char* name : {".tmp-link", ".tmp-file"}) {
    EXPECT_EQ(failureOf([&] { publishFile(file("out"), "new", name); }), Failure("openat", EEXIST))
        << name;
  }
  EXPECT_EQ(testing::readText(file("target")), "target");
  EXPECT_EQ(testing::readText(file(".tmp-file")), "someone's");
  EXPECT_EQ(names(scratch_.path()), (std::set<std::string>{".tmp-file", ".tmp-link", "target"}));
  EXPECT_EQ(failureOf([&] { publishFile(file("absent/out"), "new", ".tmp"); }),
            Failure("open", ENOENT));
}

// Through an open directory the file lands in that directory, wherever it has been moved.
TEST_F(Publish, AnOpenDirectoryIsWrittenWhereverItIsMoved) {
  ASSERT_EQ(::mkdir(file("job").c_str(), 0700), 0);
  const Descriptor job = openDirectory(file("job"));
  ASSERT_EQ(std::rename(file("job").c_str(), file("moved").c_str()), 0);
  ASSERT_EQ(::mkdir(file("job").c_str(), 0700), 0);
  PendingFile pending(job.get(), ".tmp", 0644);
  pending.write("answer");
  pending.publish("result.json");
  EXPECT_EQ(testing::readText(file("moved/result.json")), "answer");
  EXPECT_EQ(names(file("moved")), std::set<std::string>{"result.json"});
  EXPECT_TRUE(names(file("job")).empty());
}

}  // namespace
}  // namespace base
