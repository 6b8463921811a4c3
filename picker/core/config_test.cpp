/*
 * Checks which texts become a picker configuration and which are refused, then the file and JSON
 * helpers that reading outside input rests on. The helpers report failure as an empty optional, so
 * most checks only ask whether a value is there. Limits are tested from both sides, at the last
 * size or depth that passes and at the first that does not. The file tests work on real files in a
 * temporary directory.
 */
#include "config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "picker_test_support.h"

namespace picker::testing {
namespace {

// Complete without any optional member, which the NUL test below relies on: what it appends must
// be the only reason for a refusal.
const char* const kValid = R"({"nonce":"n1","ownerPath":"/d5","control":"/tmp/c.json","hostPid":123})";

TEST(Config, ValidConfigurationReadsEveryMember) {
  std::optional<PickerConfig> config = parseConfig(
      R"({"nonce":"n1","ownerPath":"/d5","control":"/c","hostPid":"123","diagnostics":true,"qaCursorPid":77,"qaCursorPath":"/qa"})");
  ASSERT_TRUE(config);
  EXPECT_EQ(config->nonce, "n1");
  EXPECT_EQ(config->ownerPath, "/d5");
  EXPECT_EQ(config->control, "/c");
  EXPECT_EQ(config->hostPid, 123);
  EXPECT_TRUE(config->diagnostics);
  EXPECT_EQ(config->qaCursorPid, 77);
  EXPECT_EQ(config->qaCursorPath, "/qa");
  // The first text gives hostPid as a string and this one as a number; both read as 123. The
  // optional members left out here must come back empty, and diagnostics false.
  config = parseConfig(kValid);
  ASSERT_TRUE(config);
  EXPECT_FALSE(config->diagnostics);
  EXPECT_FALSE(config->qaCursorPid);
  EXPECT_FALSE(config->qaCursorPath);
}

TEST(Config, UnusableConfigurations) {
  // From the fifth case on, one member is missing or wrong and the rest are good, so a case that
  // parses points to the rule that was lost.
  const char* const cases[] = {
      "",
      "[]",
      R"(["nonce"])",
      "not json",
      R"({"ownerPath":"/d5","control":"/c","hostPid":1})",
      R"({"nonce":1,"ownerPath":"/d5","control":"/c","hostPid":1})",
      R"({"nonce":"n","ownerPath":null,"control":"/c","hostPid":1})",
      R"({"nonce":"n","ownerPath":"/d5","control":["/c"],"hostPid":1})",
      R"({"nonce":"n","ownerPath":"/d5","control":"/c"})",
      R"({"nonce":"n","ownerPath":"/d5","control":"/c","hostPid":0})",
      R"({"nonce":"n","ownerPath":"/d5","control":"/c","hostPid":-5})",
      R"({"nonce":"n","ownerPath":"/d5","control":"/c","hostPid":0.9})",
      R"({"nonce":"n","ownerPath":"/d5","control":"/c","hostPid":true})",
      R"({"nonce":"n","ownerPath":"/d5","control":"/c","hostPid":"12abc"})",
      R"({"nonce":"n","ownerPath":"/d5","control":"/c","hostPid":""})",
      R"({"nonce":"n","ownerPath":"/d5","control":"/c","hostPid":1e30})",
      R"({"nonce":"n","ownerPath":"/d5","control":"/c","hostPid":"99999999999999999999"})",
      "{\"nonce\":\"\xff\",\"ownerPath\":\"/d5\",\"control\":\"/c\",\"hostPid\":1}",
  };
  for (const char* text : cases) EXPECT_FALSE(parseConfig(text)) << text;
}

TEST(Config, PidReadings) {
  // The fraction is cut off, not rounded: 42.9 gives 42, which fits 0.9 being refused above just
  // as 0 is. Empty paths are accepted.
  EXPECT_EQ(parseConfig(R"({"nonce":"n","ownerPath":"","control":"","hostPid":42.9})")->hostPid, 42);
  EXPECT_EQ(parseConfig(R"({"nonce":"n","ownerPath":"","control":"","hostPid":" +42 "})")->hostPid, 42);
  // Optional members of the wrong kind count as absent.
  auto config = parseConfig(R"({"nonce":"n","ownerPath":"","control":"","hostPid":1,"qaCursorPid":"7","diagnostics":"yes","qaCursorPath":3})");
  ASSERT_TRUE(config);
  EXPECT_FALSE(config->qaCursorPid);
  EXPECT_FALSE(config->diagnostics);
  EXPECT_FALSE(config->qaCursorPath);
}

TEST(BoundedFile, ReadsOnlyRegularFilesWithinTheBound) {
  TempDir dir;
  std::string path = dir.path() + "/f";
  writeFile(path, std::string(100, 'a'));
  // The bound is inclusive: 100 bytes pass a limit of 100 and fail one of 99.
  EXPECT_EQ(readBoundedFile(path, 100)->size(), 100u);
  EXPECT_FALSE(readBoundedFile(path, 99));
  writeFile(path, "");
  // An empty file is a successful read of no bytes, distinct from the missing file below.
  EXPECT_EQ(readBoundedFile(path), "");
  EXPECT_FALSE(readBoundedFile(dir.path() + "/missing"));
  EXPECT_FALSE(readBoundedFile(dir.path()));
  std::string fifo = dir.path() + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(readBoundedFile(fifo));  // and does not block
}

TEST(Json, DeepNestingAndBadTextAreUnparsable) {
  EXPECT_FALSE(parseJson(std::string(100000, '[')));
  // 129 matched levels, one more than the limit of 128. The text is otherwise well formed, so only
  // its depth can refuse it.
  std::string deep = std::string(kJsonDepthLimit + 1, '[') + std::string(kJsonDepthLimit + 1, ']');
  EXPECT_FALSE(parseJson(deep));
  std::string fine = std::string(kJsonDepthLimit, '[') + std::string(kJsonDepthLimit, ']');
  EXPECT_TRUE(parseJson(fine));
  // Brackets inside strings do not count.
  EXPECT_TRUE(parseJson("{\"a\":\"" + std::string(1000, '[') + "\\\"\"}"));
  // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is no continuation byte.
  EXPECT_FALSE(parseJson("\"\xc3\x28\""));
  EXPECT_FALSE(parseJson("{} {}"));
}

// A NUL byte ends nothing: text with one anywhere is unparsable, also when what stands before it is
// a complete configuration.
TEST(Json, ANulByteAnywhereMakesTheTextUnparsable) {
  using namespace std::string_literals;
  // The s suffix keeps each literal's full length; as a plain C string it would end at the first
  // NUL and test nothing.
  for (const std::string& text : {"{}\0"s, "{\"a\":1}\0{\"a\":2}"s, "\0{}"s, "{\"a\":\"x\0y\"}"s, "[1 \0]"s}) {
    EXPECT_FALSE(parseJson(text)) << ::testing::PrintToString(text);
  }
  EXPECT_TRUE(parseJson("{}"));
  EXPECT_FALSE(parseConfig(std::string(kValid) + "\0{\"hostPid\":1}"s));
}

TEST(Json, Utf16LengthCountsAsThePlugInDoes) {
  EXPECT_EQ(utf16Length("abc"), 3u);
  // Each character takes three bytes in UTF-8 but one UTF-16 unit, so six bytes count as 2.
  EXPECT_EQ(utf16Length("吸管"), 2u);
  EXPECT_EQ(utf16Length("\xF0\x9F\x98\x80"), 2u);  // one emoji, a surrogate pair
}

}  // namespace
}  // namespace picker::testing
