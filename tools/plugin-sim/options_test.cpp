/*
 * Checks the command-line parser by feeding it lists of words and looking at the status, options
 * and error text that come back. Every test goes through one helper, which builds an argv and
 * calls parseOptions. Accepted input is compared field by field with exact values, while refused
 * input only has to yield a message containing a given fragment. The tests share no state, so
 * their order does not matter.
 */
#include "options.h"

#include <gtest/gtest.h>

namespace pluginsim {
namespace {

// The words are taken by value because argv needs pointers to mutable characters. Those pointers
// hold only while the strings stay where they are, so the program name is inserted before the
// first pointer is taken. The closing null follows the argv convention and is not counted:
// {"--help"} gives argc 2 and three pointers.
ParseResult parse(std::vector<std::string> words) {
  words.insert(words.begin(), "plugin-sim");
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  return parseOptions(static_cast<int>(words.size()), argv.data());
}

TEST(PluginSimOptions, ReadsEveryOptionIntoItsPlace) {
  const ParseResult result = parse({"--delay", "begin=0.5", "--corrupt", "click=wrong-request", "--omit", "task",
                                    "--sigterm-at", "snapshot", "--timeout", "7", "--keep", "--json",
                                    "--click", R"({"point":{"x":1,"y":2}})", "--request", "abc", "--mode", "check",
                                    "--host-pid", "+12", "--tmpdir", "/t", "warm_host"});
  ASSERT_EQ(result.status, ParseStatus::Run) << result.error;
  const Options& options = result.options;
  EXPECT_EQ(options.kind, "warm_host");
  // files is indexed in the order of kPluginFiles, with task at 0, begin at 1 and click at 2, so
  // begin=0.5 has to land at index 1.
  EXPECT_DOUBLE_EQ(options.files[1].delaySeconds, 0.5);
  EXPECT_EQ(options.files[2].fault, Fault::WrongRequest);
  EXPECT_EQ(options.files[0].fault, Fault::Omit);
  EXPECT_EQ(options.sigtermAt, Phase::Snapshot);
  EXPECT_DOUBLE_EQ(options.timeoutSeconds, 7);
  EXPECT_TRUE(options.keep);
  EXPECT_EQ(options.output, Output::JsonDocument);
  EXPECT_EQ(options.click, (Json{{"point", {{"x", 1}, {"y", 2}}}}));
  EXPECT_EQ(options.request, "abc");
  EXPECT_EQ(options.mode, "check");
  // The host pid is kept as text, so the plus sign must survive; turning it into a number would
  // lose it.
  EXPECT_EQ(options.hostPid, "+12");
  EXPECT_EQ(options.tmpdir, "/t");
}

TEST(PluginSimOptions, DefaultsPlayAHealthyRequest) {
  const ParseResult result = parse({"capture_host"});
  ASSERT_EQ(result.status, ParseStatus::Run);
  for (const FilePlan& plan : result.options.files) {
    EXPECT_EQ(plan.fault, Fault::None);
    EXPECT_EQ(plan.delaySeconds, 0);
  }
  EXPECT_EQ(result.options.mode, "task");
  // Options::click starts as a JSON null, so the parser has to supply a click with a point when
  // --click is absent.
  EXPECT_TRUE(result.options.click["point"].is_object());
  EXPECT_EQ(result.options.output, Output::Timeline);
}

TEST(PluginSimOptions, ThePickersOptionsAndAWarmHostByDefault) {
  const ParseResult result = parse({"--picker", "/b/view-picker", "--owner-path", "/opt/d5", "--client-size",
                                    "960x612.5", "--notice", "busy", "--focus-return", "--undo-scope",
                                    "--diagnostics", "--linger", "2"});
  ASSERT_EQ(result.status, ParseStatus::Run) << result.error;
  const Options& options = result.options;
  // No kind was among the words: --picker makes warm_host the default. The last check of this test
  // shows that a kind given explicitly still wins.
  EXPECT_EQ(options.kind, "warm_host");
  EXPECT_EQ(options.picker, "/b/view-picker");
  EXPECT_EQ(options.ownerPath, "/opt/d5");
  EXPECT_EQ(options.clientSize, (Json{{"width", 960.0}, {"height", 612.5}}));
  EXPECT_EQ(options.notice, "busy");
  EXPECT_TRUE(options.focusReturn);
  EXPECT_TRUE(options.undoScope);
  EXPECT_TRUE(options.diagnostics);
  EXPECT_DOUBLE_EQ(options.lingerSeconds, 2);
  EXPECT_EQ(parse({"--picker", "p", "--owner-path", "o", "capture_host"}).options.kind, "capture_host");
}

TEST(PluginSimOptions, HelpWinsOverMissingKind) {
  // Neither list names a kind, which would otherwise be an error, so help has to be settled before
  // that check is made.
  EXPECT_EQ(parse({"--help"}).status, ParseStatus::Help);
  EXPECT_EQ(parse({"-h", "--json"}).status, ParseStatus::Help);
}

TEST(PluginSimOptions, RefusesBadInputWithAMessageNamingIt) {
  // Each row pairs the words with a fragment the message must contain, so the rest of the wording
  // is free to change. The fragment is the option's name, the bad value itself (sideways, lunch)
  // or the rule that was broken (click only, need --picker).
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{}, "missing task kind"},
      {{"a", "b"}, "more arguments"},
      {{"--bogus", "warm_host"}, "--bogus"},
      {{"warm_host", "--delay"}, "--delay"},
      {{"--delay", "begin", "warm_host"}, "--delay"},
      {{"--delay", "begin=-1", "warm_host"}, "--delay"},
      {{"--delay", "result=1", "warm_host"}, "--delay"},
      {{"--omit", "snapshot", "warm_host"}, "--omit"},
      {{"--corrupt", "click=sideways", "warm_host"}, "sideways"},
      {{"--corrupt", "begin=click-not-object", "warm_host"}, "click only"},
      {{"--corrupt", "click=no-kind", "warm_host"}, "task only"},
      {{"--sigterm-at", "lunch", "warm_host"}, "lunch"},
      {{"--timeout", "0", "warm_host"}, "--timeout"},
      {{"--timeout", "soon", "warm_host"}, "--timeout"},
      {{"--click", "{", "warm_host"}, "--click"},
      {{"--picker", "/bin/view-picker"}, "--owner-path"},
      {{"--notice", "busy", "warm_host"}, "need --picker"},
      {{"--owner-path", "/opt/d5", "warm_host"}, "need --picker"},
      {{"--picker", "p", "--owner-path", "o", "--client-size", "960"}, "--client-size"},
      {{"--picker", "p", "--owner-path", "o", "--client-size", "0x612"}, "--client-size"},
      {{"--picker", "p", "--owner-path", "o", "--client-size", "960x612px"}, "--client-size"},
      {{"--picker", "p", "--owner-path", "o", "--linger", "-1"}, "--linger"},
      {{"--picker", "p", "--owner-path", "o", "--no-worker"}, "--client-size"},
      {{"--no-worker", "warm_host"}, "need --picker"},
  };
  // The checks are EXPECT rather than ASSERT, so one failing row does not hide the rows after it.
  for (const auto& [words, needle] : cases) {
    const ParseResult result = parse(words);
    EXPECT_EQ(result.status, ParseStatus::Error) << words.size();
    EXPECT_NE(result.error.find(needle), std::string::npos) << result.error;
  }
}

}  // namespace
}  // namespace pluginsim
