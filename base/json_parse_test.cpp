#include "base/json_parse.h"

#include <gtest/gtest.h>

#include <string>

namespace base {
namespace {

constexpr int kDepth = 8;

std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// What parseJson answers for the text: the value's dump, or the kind of refusal.
std::string parsed(std::string_view text) {
  try {
    return parseJson(text, kDepth).dump();
  } catch (const JsonTooDeep&) {
    return "too deep";
  } catch (const nlohmann::json::parse_error&) {
    return "syntax";
  }
}

TEST(JsonParse, DepthIsBoundedOutsideStringsOnly) {
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {nested(kDepth), nested(kDepth)},
      {nested(kDepth + 1), "too deep"},
      {R"({"a":{"b":[[[[[[[1]]]]]]]}})", "too deep"},
      // Brackets inside strings, escaped quotes among them, do not nest.
      {R"(["[[[[[[[[[[\"[[[[[[[[[["])", R"(["[[[[[[[[[[\"[[[[[[[[[["])"},
      {R"(["\\",[[[[[[[1]]]]]]]])", R"(["\\",[[[[[[[1]]]]]]]])"},
      {R"(["\\",[[[[[[[[1]]]]]]]]])", "too deep"},
      // Too deep is told before the syntax: a hostile text never reaches the parser.
      {nested(kDepth + 1) + "garbage", "too deep"},
      {"[1,]", "syntax"},
      {"", "syntax"},
      {"5", "5"},
      {std::string("{\"a\":1}\0{}", 10), "syntax"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parsed(c.text), c.expected) << c.text;
    const std::optional<nlohmann::json> value = tryParseJson(c.text, kDepth);
    if (c.expected == "too deep" || c.expected == "syntax") {
      EXPECT_FALSE(value.has_value()) << c.text;
    } else {
      ASSERT_TRUE(value.has_value()) << c.text;
      EXPECT_EQ(value->dump(), c.expected);
    }
  }
}

TEST(JsonParse, ANulByteIsASyntaxErrorAtItsPlace) {
  try {
    parseJson(std::string("[1,\0]", 5), kDepth);
    FAIL() << "a NUL was accepted";
  } catch (const nlohmann::json::parse_error& error) {
    EXPECT_EQ(error.byte, 4u);
    EXPECT_EQ(error.id, 101);
  }
}

TEST(JsonParse, AHostileDepthDoesNotExhaustTheStack) {
  EXPECT_THROW(parseJson(nested(1000000), 256), JsonTooDeep);
  EXPECT_FALSE(tryParseJson(nested(1000000), 256).has_value());
}

}  // namespace
}  // namespace base
