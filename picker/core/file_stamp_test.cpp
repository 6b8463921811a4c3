#include "file_stamp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "picker_test_support.h"

namespace picker::testing {
namespace {

void writeInPlace(const std::string& path, const std::string& content) { std::ofstream(path, std::ios::binary) << content; }

// Every way the plug-in or anyone else can change the control file shows in its stamp, or leaves
// the file unsettled so that it is read again anyway.
TEST(FileStampTest, EveryChangeShowsOrKeepsTheFileUnsettled) {
  TempDir dir;
  std::string path = dir.path() + "/control.json";
  EXPECT_FALSE(fileStamp(path)) << "a missing file has no stamp";
  writeFile(path, "{\"a\":1}");
  std::optional<FileStamp> first = fileStamp(path);
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->settled) << "a file written just now may change again within the same clock tick";
  std::optional<FileStamp> again = fileStamp(path);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->sameVersion(*first));

  writeFile(path, "{\"a\":2}");  // replaced by a rename, as the plug-in writes it
  std::optional<FileStamp> replaced = fileStamp(path);
  ASSERT_TRUE(replaced);
  EXPECT_FALSE(replaced->sameVersion(*first));
  writeInPlace(path, "{\"a\":22}");  // rewritten in place with another size
  std::optional<FileStamp> rewritten = fileStamp(path);
  ASSERT_TRUE(rewritten);
  EXPECT_FALSE(rewritten->sameVersion(*replaced));

  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  std::optional<FileStamp> settled = fileStamp(path);
  ASSERT_TRUE(settled);
  EXPECT_TRUE(settled->settled);
  EXPECT_TRUE(settled->sameVersion(*rewritten));
  writeInPlace(path, "{\"a\":23}");  // the same size, in place: the times tell
  std::optional<FileStamp> touched = fileStamp(path);
  ASSERT_TRUE(touched);
  EXPECT_FALSE(touched->sameVersion(*settled));
  EXPECT_FALSE(touched->settled);
}

}  // namespace
}  // namespace picker::testing
