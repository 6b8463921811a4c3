/*
 * Tests how a failed run is turned into what it reports: a message, an outcome, a JSON document
 * small enough to publish, and at most one system log line. Errors travel as std::exception_ptr,
 * so each case wraps an exception and checks what is read back from its type. The outcome also
 * depends on the process-wide stop flag, which the cases set by hand and must clear again before
 * they end. Sizes are checked on the encoded JSON, at the exact limit and one byte past it.
 */
#include "failure_document.h"

#include "failure.h"
#include "process_state.h"
#include "rectangle_unavailable.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>

namespace tavisk {
namespace {

// One call to the log sink. The sink receives string views, so the text is copied into owned
// strings to outlive the call.
struct LogLine {
  std::string subsystem, category, text;
};

// A log document whose sorted-key encoding is exactly `size` bytes.
Json logDocumentOfSize(std::size_t size) {
  Json document{{"schema", 1}, {"outcome", "rejected"}, {"pad", ""}};
  // With an empty pad the encoding takes 42 bytes, and each 'x' adds exactly one, so size 900
  // needs 858 of them. A size below 42 would wrap the unsigned subtraction.
  const std::size_t base = encodeJson(document).size();
  document["pad"] = std::string(size - base, 'x');
  return document;
}

TEST(FailureDocument, HasExactlyTheFiveKeysInSortedOrder) {
  EXPECT_EQ(encodeJson(failureDocument("0123456789abcdef0123456789abcdef", "Invalid SketchUp PID")),
            R"({"message":"Invalid SketchUp PID","ok":false,"readOnly":true,)"
            R"("request":"0123456789abcdef0123456789abcdef","stage":"error"})");
}

TEST(FailureOutcome, CancelledOnlyAfterAStopSignal) {
  const auto error = std::make_exception_ptr(Failure("Camera changed"));
  EXPECT_EQ(failureOutcome(error), "rejected");
  // The same exception now gives another outcome: the flag decides, not the error.
  stopped.store(1);
  EXPECT_EQ(failureOutcome(error), "cancelled");
  // The flag is shared by the whole process; left set, it would turn later outcomes in this binary
  // into "cancelled".
  stopped.store(0);
}

TEST(FailureOutcome, RectangleUnavailableHasItsOwnOutcomeToldApartByKind) {
  EXPECT_EQ(failureOutcome(std::make_exception_ptr(RectangleUnavailable())), "rectangle_unavailable");
  // A Failure that happens to carry the same text is still a plain rejection.
  const std::string text = RectangleUnavailable().description;
  EXPECT_EQ(failureOutcome(std::make_exception_ptr(Failure(text))), "rejected");
  EXPECT_EQ(failureOutcome(std::make_exception_ptr(std::runtime_error("parse error"))), "rejected");
  // A stop outranks even the error kind that has an outcome of its own.
  stopped.store(1);
  EXPECT_EQ(failureOutcome(std::make_exception_ptr(RectangleUnavailable())), "cancelled");
  stopped.store(0);
}

TEST(FailureDescription, EachErrorKindIsReportedByItsOwnText) {
  const RectangleUnavailable unavailable;
  EXPECT_EQ(unavailable.description, "D5 暂未提供有效画面区域，请保持渲染窗口可见后再按 I 或 O。");
  EXPECT_STREQ(unavailable.what(), unavailable.description.c_str());
  EXPECT_EQ(describe(std::make_exception_ptr(unavailable)), unavailable.description);
  EXPECT_EQ(describe(std::make_exception_ptr(Failure("Camera changed"))), "Camera changed");
  // The byte 0xff never occurs in UTF-8, so it is replaced by U+FFFD, encoded as EF BF BD.
  EXPECT_EQ(describe(std::make_exception_ptr(std::runtime_error("bad \xff byte"))), "bad \xef\xbf\xbd byte");
  // A thrown int has no what() to read, which leaves the fixed fallback text.
  EXPECT_EQ(describe(std::make_exception_ptr(42)), "Unknown error");
  const Json document = failureDocument("r", describe(std::make_exception_ptr(unavailable)));
  EXPECT_EQ(document["message"], unavailable.description);
}

TEST(FailureDescription, ALibraryTextKeepsItsWordsAroundAShortExcerptOfTheQuotedInput) {
  // An opening quote and 1100000 letters with no closing quote: the 1100001 bytes that the
  // excerpt's mark must report.
  std::string answer = "\"";
  answer.append(1100000, 'a');
  std::string description;
  try {
    parseJson(answer);
  } catch (const std::exception&) {
    // std::current_exception() is null outside a handler, so the description is taken here. If
    // nothing were thrown it would stay empty and fail the first check below.
    description = describe(std::current_exception());
  }
  EXPECT_TRUE(description.starts_with("[json.exception.parse_error.101] parse error at line 1")) << description;
  EXPECT_NE(description.find("missing closing quote; last read: '\"aaaa"), std::string::npos) << description;
  EXPECT_NE(description.find("… (1100001 bytes)'"), std::string::npos) << description;
  EXPECT_LE(description.size(), 300u);
  // Whatever the library says, what it contributes stays bounded and whole UTF-8.
  const std::string wide = describe(std::make_exception_ptr(std::runtime_error(std::string(5000, 'x') + "渲染")));
  EXPECT_LE(wide.size(), kLibraryDescriptionLimit);
  EXPECT_TRUE(wide.ends_with("… (5006 bytes)"));
  EXPECT_EQ(describe(std::make_exception_ptr(std::runtime_error("渲染"))), "渲染");
}

TEST(Excerpt, CutsOnACharacterBoundaryAndMarksTheWholeLength) {
  EXPECT_EQ(excerpt("short", 5), "short");
  // The mark "… (26 bytes)" takes 14 bytes itself, as "…" is three, so a limit of 20 leaves 6 for
  // text. In the next case 18 leaves 4, which falls inside "渲", and the cut moves back to 2.
  EXPECT_EQ(excerpt("abcdefghijklmnopqrstuvwxyz", 20), "abcdef… (26 bytes)");
  // "渲" is three bytes: a cut that would split it keeps none of it.
  EXPECT_EQ(excerpt("ab渲染abcdefghijklmnopq", 18), "ab… (25 bytes)");
}

// The last write of a failed run must not fail on size: the message gives way first, and only if
// that is not enough the diagnostics.
TEST(FailureDocument, FitsUnderTheLimitByShorteningItsMessage) {
  const Json small = failureDocument("r", "Camera changed");
  EXPECT_EQ(fitFailureDocument(small, resultLimit), small);

  for (const std::string& message : {std::string(3 * resultLimit, 'm'), std::string(resultLimit, '/'),
                                     std::string(resultLimit, '\x01')}) {
    Json document = failureDocument("r", message);
    document["timings"] = Json::array({{{"step", "preflight"}}});
    const Json fitted = fitFailureDocument(document, resultLimit);
    const std::size_t size = encodeJson(fitted).size();
    EXPECT_LE(size, resultLimit);
    EXPECT_GT(size, resultLimit - 4096) << "the message was cut more than needed";
    EXPECT_EQ(fitted["message"].get<std::string>().substr(0, 10), message.substr(0, 10));
    EXPECT_EQ(fitted["timings"], document["timings"]);
  }

  Json crowded = failureDocument("r", "Camera changed");
  // This entry alone fills the limit, so no shortening of the message can be enough and the
  // timings have to go.
  crowded["timings"] = Json::array({std::string(resultLimit, 't')});
  const Json fitted = fitFailureDocument(crowded, resultLimit);
  EXPECT_FALSE(fitted.contains("timings"));
  EXPECT_EQ(fitted["ok"], false);
}

TEST(FailureDocument, SystemErrorComesOnlyFromAFailureThatCarriesOne) {
  EXPECT_EQ(systemErrorOf(std::make_exception_ptr(Failure("CLI launch failed", EBADF))), EBADF);
  EXPECT_EQ(systemErrorOf(std::make_exception_ptr(Failure("CLI launch failed"))), std::nullopt);
  EXPECT_EQ(systemErrorOf(std::make_exception_ptr(std::runtime_error("x"))), std::nullopt);
  // The error number is not part of the text; it is only available through systemErrorOf.
  EXPECT_EQ(describe(std::make_exception_ptr(Failure("CLI launch failed", EBADF))), "CLI launch failed");
}

TEST(ClickFailureLog, SendsAtMost900BytesAndOnlyAroundTheClick) {
  std::vector<LogLine> lines;
  const LogSink sink = [&](std::string_view s, std::string_view c, std::string_view t) {
    lines.push_back({std::string(s), std::string(c), std::string(t)});
  };
  EXPECT_TRUE(logClickFailure("before_click", logDocumentOfSize(900), sink));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].subsystem, "com.vexo.tavisk.material-query");
  EXPECT_EQ(lines[0].category, "viewport");
  // The 900-byte limit covers the document alone: with its 15-byte prefix the text sent is 915
  // bytes.
  EXPECT_EQ(lines[0].text, "viewport-query " + encodeJson(logDocumentOfSize(900)));

  EXPECT_FALSE(logClickFailure("before_click", logDocumentOfSize(901), sink));
  EXPECT_TRUE(logClickFailure("after_click", logDocumentOfSize(60), sink));
  for (const char* phase : {"preflight", "readonly_snapshot", "waiting_click"}) {
    EXPECT_FALSE(logClickFailure(phase, logDocumentOfSize(60), sink)) << phase;
  }
  stopped.store(1);
  EXPECT_FALSE(logClickFailure("after_click", logDocumentOfSize(60), sink));
  stopped.store(0);
  // A string that is not valid UTF-8 is refused with false, and no exception leaves the call.
  EXPECT_FALSE(logClickFailure("after_click", Json(std::string("\xff")), sink));
  // Only the 900-byte document and the first after_click one arrived; the six refused calls never
  // reached the sink.
  EXPECT_EQ(lines.size(), 2u);
}

}  // namespace
}  // namespace tavisk
