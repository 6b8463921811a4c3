/*
 * Pins the error answer, the outcome words, the error texts and the click log line to exact
 * strings, so a change in encoding or wording shows up here. Tests raise the process-wide stop
 * flag to imitate a stop signal and must lower it again, since it outlives the test. The log test
 * replaces the sink with a lambda that collects lines, which makes a refused line visible as a
 * missing entry.
 */
#include "failure_document.h"

#include "failure.h"
#include "process_state.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tavisk {
namespace {

struct LogLine {
  std::string subsystem, category, text;
};

// A log document whose sorted-key encoding is exactly `size` bytes.
Json logDocumentOfSize(std::size_t size) {
  Json document{{"schema", 1}, {"outcome", "rejected"}, {"pad", ""}};
  // Measured with an empty pad, the frame takes 42 bytes, so a size of 900 needs 858 filler
  // characters. A size below 42 would wrap the unsigned subtraction.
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
  stopped.store(1);
  EXPECT_EQ(failureOutcome(error), "cancelled");
  stopped.store(0);
}

TEST(FailureOutcome, RectangleUnavailableHasItsOwnOutcomeToldApartByKind) {
  EXPECT_EQ(failureOutcome(std::make_exception_ptr(RectangleUnavailable())), "rectangle_unavailable");
  // A Failure that happens to carry the same text is still a plain rejection.
  const std::string text = RectangleUnavailable().description;
  EXPECT_EQ(failureOutcome(std::make_exception_ptr(Failure(text))), "rejected");
  EXPECT_EQ(failureOutcome(std::make_exception_ptr(std::runtime_error("parse error"))), "rejected");
  // The stop flag is looked at before the error's kind.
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
  EXPECT_EQ(describe(std::make_exception_ptr(std::runtime_error("bad \xff byte"))), "bad \xef\xbf\xbd byte");
  // An int is no std::exception and reaches the catch-all, so no text of its own is available.
  EXPECT_EQ(describe(std::make_exception_ptr(42)), "Unknown error");
  const Json document = failureDocument("r", describe(std::make_exception_ptr(unavailable)));
  EXPECT_EQ(document["message"], unavailable.description);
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
  EXPECT_EQ(lines[0].text, "viewport-query " + encodeJson(logDocumentOfSize(900)));

  // One byte more than the limit is dropped whole; nothing is cut to fit.
  EXPECT_FALSE(logClickFailure("before_click", logDocumentOfSize(901), sink));
  EXPECT_TRUE(logClickFailure("after_click", logDocumentOfSize(60), sink));
  for (const char* phase : {"preflight", "readonly_snapshot", "waiting_click"}) {
    EXPECT_FALSE(logClickFailure(phase, logDocumentOfSize(60), sink)) << phase;
  }
  stopped.store(1);
  EXPECT_FALSE(logClickFailure("after_click", logDocumentOfSize(60), sink));
  stopped.store(0);
  // A lone 0xFF byte is not valid UTF-8, so encoding throws and the line is given up without an
  // error reaching the caller.
  EXPECT_FALSE(logClickFailure("after_click", Json(std::string("\xff")), sink));
  // The two lines are the 900-byte one and the after_click one; none of the refusals reached the
  // sink.
  EXPECT_EQ(lines.size(), 2u);
}

}  // namespace
}  // namespace tavisk
