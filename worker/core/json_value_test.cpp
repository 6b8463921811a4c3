/*
 * Pins down how JSON values are read, compared, encoded and parsed, down to the exact failure
 * messages. Failures raised by the worker are caught by failureOf() and compared as text, whereas
 * errors that belong to the JSON library are expected as its own exception types. Many documents
 * are built with Json::parse directly, so that the accessor and equality tests do not depend on
 * the worker's stricter parseJson().
 */
#include "json_value.h"

#include "failure.h"
#include "process_state.h"
#include "test_support.h"

#include <gtest/gtest.h>


namespace tavisk {
namespace {

using testing::failureOf;

// Runs four accessors over one value of each kind plus an absent member. Each row names the
// message expected from each accessor, so a row with `ok` in one column shows that the other three
// refuse that kind.
TEST(JsonAccessors, KindsAreNeverConverted) {
  const Json doc = Json::parse(R"({"t":true,"one":1,"digit":"2","n":null,"s":"x","o":{},"a":[]})");
  struct Case {
    const char* key;
    const char* objectMessage;
    const char* arrayMessage;
    const char* stringMessage;
    const char* numberMessage;
  };
  const char* ok = "no failure";
  const Case cases[] = {
      {"t", "Invalid object", "Invalid array", "Invalid string", "Invalid finite number"},
      {"one", "Invalid object", "Invalid array", "Invalid string", ok},
      {"digit", "Invalid object", "Invalid array", ok, "Invalid finite number"},
      {"n", "Invalid object", "Invalid array", "Invalid string", "Invalid finite number"},
      {"missing", "Invalid object", "Invalid array", "Invalid string", "Invalid finite number"},
      {"o", ok, "Invalid array", "Invalid string", "Invalid finite number"},
      {"a", "Invalid object", ok, "Invalid string", "Invalid finite number"},
  };
  for (const Case& c : cases) {
    // For "missing" this is a null pointer, which must fail like a wrong kind and not be
    // dereferenced.
    const Json* value = member(doc, c.key);
    SCOPED_TRACE(c.key);
    EXPECT_EQ(failureOf([&] { object(value); }), c.objectMessage);
    EXPECT_EQ(failureOf([&] { array(value); }), c.arrayMessage);
    EXPECT_EQ(failureOf([&] { string(value); }), c.stringMessage);
    EXPECT_EQ(failureOf([&] { number(value); }), c.numberMessage);
  }
}

// A present false must stay distinct from no answer, so the first two checks compare whole
// optionals. The string "true" and the numbers 1 and 0 yield nothing.
TEST(JsonAccessors, BooleanGivesAValueOnlyForBooleans) {
  const Json doc = Json::parse(R"({"t":true,"f":false,"one":1,"zero":0,"n":null,"s":"true"})");
  EXPECT_EQ(boolean(member(doc, "t")), std::optional<bool>(true));
  EXPECT_EQ(boolean(member(doc, "f")), std::optional<bool>(false));
  for (const char* key : {"one", "zero", "n", "s", "missing"}) {
    EXPECT_FALSE(boolean(member(doc, key)).has_value()) << key;
  }
}

TEST(JsonAccessors, NumberRefusesNonFiniteValues) {
  // Close to the largest double, about 1.8e308, and still accepted.
  EXPECT_EQ(number(Json(1e308)), 1e308);
  EXPECT_EQ(number(Json(-7)), -7.0);
  // The largest unsigned 64-bit integer has no exact double; both sides round to 2^64, so integers
  // of this size are accepted with rounding.
  EXPECT_EQ(number(Json(18446744073709551615ull)), 18446744073709551615.0);
  EXPECT_EQ(failureOf([] { number(Json(std::numeric_limits<double>::infinity())); }), "Invalid finite number");
  EXPECT_EQ(failureOf([] { number(Json(std::nan(""))); }), "Invalid finite number");
}

TEST(JsonAccessors, VectorChecksArrayThenLengthThenEachElement) {
  const Json good = Json::parse("[1, 2.5, -3]");
  EXPECT_EQ(vector(&good), (std::vector<double>{1, 2.5, -3}));
  // With a count of 0 an empty array is valid and gives an empty result.
  const Json empty = Json::array();
  EXPECT_TRUE(vector(&empty, 0).empty());
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"[1, 2]", "Invalid vector"},
      {"[1, true, 3]", "Invalid finite number"},
      {"[1, \"2\", 3]", "Invalid finite number"},
      {"{\"x\": 1}", "Invalid array"},
      {"[true, 1]", "Invalid vector"},  // the length is judged before the elements
  };
  for (const auto& c : cases) {
    const Json value = Json::parse(c.text);
    EXPECT_EQ(failureOf([&] { vector(&value); }), c.message) << c.text;
  }
  EXPECT_EQ(failureOf([] { vector(nullptr); }), "Invalid array");
}

TEST(JsonEquality, MissingNullAndNumberForms) {
  // A default-constructed value is JSON null, so &null is a present value and differs from
  // nullptr.
  const Json null;
  EXPECT_TRUE(equal(nullptr, nullptr));
  EXPECT_FALSE(equal(nullptr, &null));
  EXPECT_FALSE(equal(&null, nullptr));
  EXPECT_TRUE(equal(Json(2), Json(2.0)));
  EXPECT_TRUE(equal(Json::parse("2"), Json::parse("2.0")));
  EXPECT_FALSE(equal(Json("2"), Json(2)));
  EXPECT_FALSE(equal(Json(true), Json(1)));
  EXPECT_FALSE(equal(Json(false), Json(0)));
  // Member order does not matter and 1 equals 1.0 at depth too; the next line shows that array
  // order does matter.
  EXPECT_TRUE(equal(Json::parse(R"({"a":1,"b":[1,{"c":null}]})"), Json::parse(R"({"b":[1.0,{"c":null}],"a":1})")));
  EXPECT_FALSE(equal(Json::parse("[1,2]"), Json::parse("[2,1]")));
  EXPECT_FALSE(equal(Json::parse(R"({"a":1})"), Json::parse(R"({"a":1,"b":1})")));
}

TEST(JsonEncoding, CompactSortedWithEscapedSlashesAndUtf8) {
  // The members are given out of order on purpose: the expected text has them sorted as message,
  // ok, request.
  const Json doc{{"request", "r"}, {"ok", false}, {"message", "a/b é 渲染"}};
  EXPECT_EQ(encodeJson(doc), "{\"message\":\"a\\/b é 渲染\",\"ok\":false,\"request\":\"r\"}");
  // 2.0 keeps its fraction and so stays a floating-point number, while 1e300 comes out in the
  // library's own spelling, 1e+300.
  EXPECT_EQ(encodeJson(Json::parse(R"({"path":"/x/y","n":[1,2.0,-3,1e300]})")),
            R"({"n":[1,2.0,-3,1e+300],"path":"\/x\/y"})");
  EXPECT_EQ(encodeJson(Json::parse(R"({"key/with/slash":"\u0001"})")), R"({"key\/with\/slash":"\u0001"})");
}

// The first number is the unsigned 64-bit maximum and -9007199254740993 is one step beyond what a
// double holds exactly, so a detour through double would change the digits. The keys are already
// sorted, which lets the output equal the input.
TEST(JsonEncoding, IntegersStayIntegersThroughParseAndEncode) {
  const std::string text = R"({"big":18446744073709551615,"id":4242,"neg":-9007199254740993,"x":0.5})";
  EXPECT_EQ(encodeJson(parseJson(text)), text);
}

TEST(JsonEncoding, InvalidUtf8FailsWithTheLibraryError) {
  EXPECT_THROW(encodeJson(Json(std::string("\xff"))), Json::type_error);
}

TEST(JsonParsing, RefusesScalarsGarbageAndDeepNesting) {
  EXPECT_EQ(failureOf([] { parseJson("5"); }), "JSON text must hold an object or an array");
  EXPECT_EQ(failureOf([] { parseJson("\"s\""); }), "JSON text must hold an object or an array");
  // Syntax errors must pass through parseJson() as the library's type and not become a Failure.
  EXPECT_THROW(parseJson(""), Json::parse_error);
  EXPECT_THROW(parseJson("{\"a\":1,}"), Json::parse_error);
  EXPECT_THROW(parseJson("{\"a\":\"\xff\"}"), Json::parse_error);
  // The text is well formed, but the number overflows a double, which the library reports as
  // out_of_range rather than as a parse error.
  EXPECT_THROW(parseJson("[1e400]"), Json::out_of_range);

  // Exactly kMaxJsonDepth arrays inside one another, the last depth accepted; the outermost holds
  // one element. Wrapping it in one more pair gives 257 levels and must fail.
  const std::string deepest = std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']');
  EXPECT_EQ(parseJson(deepest).size(), 1u);
  std::string tooDeep = "[";
  tooDeep.append(deepest).append("]");
  EXPECT_EQ(failureOf([&] { parseJson(tooDeep); }), "JSON nesting too deep");
  // A 2 MiB answer of nothing but brackets fails cleanly instead of exhausting the stack.
  const std::string hostile(resultLimit, '[');
  EXPECT_EQ(failureOf([&] { parseJson(hostile); }), "JSON nesting too deep");
  // Brackets inside strings are not nesting.
  std::string inString = "[\"";
  // The escaped quote stays inside the string, so a depth count that took it for the end would
  // misjudge the brackets around it.
  inString.append(1000, '[').append("\\\"\"]");
  EXPECT_EQ(parseJson(inString).size(), 1u);
}

// A NUL byte does not end the text: whatever stands before or after it, the text is invalid.
TEST(JsonParsing, ANulByteAnywhereIsAParseError) {
  using namespace std::string_literals;
  const std::string cases[] = {
      "{\"ok\":true}\0"s,                         // after a complete object
      "{\"ok\":true}\0{\"ok\":false}"s,           // hiding a second document
      "[1]\0garbage"s,                           // hiding trailing garbage
      "\0{\"ok\":true}"s,                         // before the text
      "{\"ok\":\"a\0b\"}"s,                        // inside a string
      "{\"ok\":true \0 }"s,                       // between tokens
  };
  for (const std::string& text : cases) {
    EXPECT_THROW(parseJson(text), Json::parse_error) << ::testing::PrintToString(text);
  }
  try {
    parseJson("[1]\0\0"s);
  } catch (const Json::parse_error& error) {
    // The library counts bytes from 1, so the first NUL after the three bytes of [1] is byte 4:
    // the error points at the NUL itself.
    EXPECT_EQ(error.byte, 4u);
  }
}

TEST(JsonParsing, DuplicateKeysKeepTheLastValue) {
  EXPECT_EQ(parseJson(R"({"ok":false,"ok":true})")["ok"], true);
}

TEST(Utf8Lossy, ReplacesEachMalformedSequence) {
  EXPECT_EQ(utf8Lossy("plain é 渲"), "plain é 渲");
  // The literal is split because \xff followed directly by b would be read as one longer hex
  // escape.
  EXPECT_EQ(utf8Lossy("a\xff" "b"), "a\xEF\xBF\xBD" "b");
  // C0 can never start a sequence and AF cannot stand alone, so each byte is replaced by itself.
  EXPECT_EQ(utf8Lossy("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");       // overlong "/"
  // After ED the second byte may be at most 9F, so A0 is refused; the two bytes left over are then
  // stray continuations, which makes three replacements.
  EXPECT_EQ(utf8Lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
  EXPECT_EQ(utf8Lossy("cut \xE6\xB8"), "cut \xEF\xBF\xBD\xEF\xBF\xBD");
  // Whatever the input, the result is valid UTF-8, so the strict encoder must accept it.
  EXPECT_NO_THROW(encodeJson(Json(utf8Lossy("\x80\xfe\xff mixed"))));
}

}  // namespace
}  // namespace tavisk

