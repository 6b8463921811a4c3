/*
 * Checks the filtering of snapshots into reads, their compact form, and the history and size
 * limits of the compact document. The tests need no Worker: they feed hand-built metrics to
 * viewportRead and hand the resulting reads to compactRead or compactDiagnostics. Several
 * expectations compare encoded text, so they also pin key order and number formatting.
 */
#include "diagnostics.h"

#include <gtest/gtest.h>

namespace tavisk {
namespace {

// Holds just the members viewportRead copies, each of the right kind, so a read of it equals it
// plus phase and seconds. A member added here that viewportRead does not copy breaks that
// comparison.
Json healthyMetrics() {
  return Json{{"hasWindow", true},
              {"hasRenderMetrics", true},
              {"hasPresentRect", true},
              {"hasSwapchain", false},
              {"dpiScale", 2},
              {"logicalClientSize", {{"width", 800}, {"height", 450}}},
              {"drawableClientSize", {{"width", 1600}, {"height", 900}}},
              {"renderOutputSize", {{"width", 1600}, {"height", 900}}},
              {"swapchainSize", {{"width", 1600}, {"height", 900}}},
              {"presentRect", {{"x", 0}, {"y", 0}, {"width", 1600}, {"height", 900}}}};
}

// The read history of a worker, kept as the worker keeps it.
struct History {
  // Repeats the limit check and append of observeViewport, with a plain phase string in place of
  // the worker's, so a change to either has to be made in both.
  void observe(const Json& snapshot, double seconds) {
    if (reads.size() >= kViewportReadLimit) return;
    if (std::optional<Json> read = viewportRead(phase, snapshot, seconds)) reads.push_back(std::move(*read));
  }
  std::string phase = "preflight";
  Json reads = Json::array();
};

TEST(ViewportRead, CopiesOnlyMembersOfTheRightKind) {
  // Null, missing and array metrics all give no read; an empty metrics object, used further down,
  // does give one.
  EXPECT_FALSE(viewportRead("preflight", Json{{"metrics", nullptr}}, 0.1));
  EXPECT_FALSE(viewportRead("preflight", Json{{"camera", Json::object()}}, 0.1));
  EXPECT_FALSE(viewportRead("preflight", Json{{"metrics", Json::array()}}, 0.1));

  const std::optional<Json> full = viewportRead("before_click", Json{{"metrics", healthyMetrics()}}, 0.25);
  ASSERT_TRUE(full);
  Json expected = healthyMetrics();
  expected["phase"] = "before_click";
  expected["seconds"] = 0.25;
  EXPECT_EQ(*full, expected);

  // Each member fails in its own way: a number as a flag, a boolean as the scale, a string as a
  // size. The names depth and extra are dropped because they are not on the lists, although their
  // values are numbers.
  const Json odd{{"hasWindow", 1},
                 {"hasSwapchain", "yes"},
                 {"dpiScale", true},
                 {"logicalClientSize", "800x450"},
                 {"drawableClientSize", Json::object()},
                 {"presentRect", {{"x", 0}, {"y", "a"}, {"width", 800}, {"height", nullptr}, {"depth", 3}}},
                 {"extra", 1}};
  const Json read = *viewportRead("preflight", Json{{"metrics", odd}}, 0.5);
  EXPECT_EQ(read, (Json{{"phase", "preflight"},
                        {"seconds", 0.5},
                        {"drawableClientSize", Json::object()},
                        {"presentRect", {{"x", 0}, {"width", 800}}}}));
  const Json compact = compactRead(read);
  // What was dropped comes back as null, so every array keeps its length and the width of 800
  // stays in third place.
  EXPECT_EQ(compact["flags"], Json::parse("[null,null,null,null]"));
  EXPECT_EQ(compact["dpi"], nullptr);
  EXPECT_EQ(compact["client"], Json::parse("[null,null]"));
  EXPECT_EQ(compact["drawable"], Json::parse("[null,null]"));
  EXPECT_EQ(compact["rect"], Json::parse("[0,null,800,null]"));
}

TEST(ViewportRead, CompactFormRoundsMillisecondsHalfAwayFromZero) {
  const struct {
    double seconds;
    double ms;
  } cases[] = {{0.0125, 13}, {0.0124, 12}, {0.0005, 1}, {0, 0}, {1.2344, 1234}};
  for (const auto& c : cases) {
    const Json read = *viewportRead("preflight", Json{{"metrics", Json::object()}}, c.seconds);
    const Json compact = compactRead(read);
    // The value has to stay a float even when whole, since it is encoded as 20.0 and not 20.
    EXPECT_TRUE(compact["ms"].is_number_float());
    EXPECT_EQ(compact["ms"].get<double>(), c.ms) << c.seconds;
  }
  EXPECT_EQ(compactRead(Json{{"phase", "preflight"}})["ms"].get<double>(), 0);
  const Json compact = compactRead(*viewportRead("after_click", Json{{"metrics", healthyMetrics()}}, 0.02));
  EXPECT_EQ(encodeJson(compact),
            R"({"client":[800,450],"dpi":2,"drawable":[1600,900],"flags":[true,true,true,false],"ms":20.0,)"
            R"("output":[1600,900],"phase":"after_click","rect":[0,0,1600,900],"swap":[1600,900]})");
}

TEST(ViewportDiagnostics, KeepsTheFirstSixteenReadsAndShowsTheLastThree) {
  History history;
  for (int i = 1; i <= 20; ++i) {
    Json metrics = healthyMetrics();
    // The scale doubles as the read's number, which lets the checks below tell which reads were
    // kept. Numbers 17 to 20 arrive at a full history and are dropped.
    metrics["dpiScale"] = i;
    history.observe(Json{{"metrics", metrics}}, 0.001 * i);
  }
  ASSERT_EQ(history.reads.size(), 16u);
  EXPECT_EQ(history.reads[15]["dpiScale"], 16);
  const Json document = compactDiagnostics("before_click", history.reads, "rejected");
  EXPECT_EQ(document["readCount"], 16);
  EXPECT_EQ(document["schema"], 1);
  EXPECT_EQ(document["phase"], "before_click");
  EXPECT_EQ(document["outcome"], "rejected");
  ASSERT_EQ(document["reads"].size(), 3u);
  // The last three of 16 reads start at index 13, which holds number 14.
  EXPECT_EQ(document["reads"][0]["dpi"], 14);
  EXPECT_EQ(document["reads"][2]["dpi"], 16);
  EXPECT_FALSE(document.contains("oversizedMetricsOmitted"));
}

TEST(ViewportDiagnostics, AnEmptyHistoryGivesEmptyReads) {
  const Json document = compactDiagnostics("preflight", Json::array(), "success");
  EXPECT_EQ(encodeJson(document), R"({"outcome":"success","phase":"preflight","readCount":0,"reads":[],"schema":1})");
}

// Reads whose compact document encodes to exactly `size` bytes, by padding a phase name.
Json readsEncodingTo(std::size_t size) {
  Json reads = Json::array({*viewportRead("p", Json{{"metrics", healthyMetrics()}}, 0.01)});
  // The phase and outcome must be the ones the caller passes later, because their lengths count
  // towards the size. The one-letter read phase is part of this base, hence the + 1: with a base
  // of 250, reaching 900 takes 651 letters, and 250 - 1 + 651 = 900. The requested size must not
  // be smaller than the base, or the unsigned subtraction wraps.
  const std::size_t base = encodeJson(compactDiagnostics("x", reads, "rejected")).size();
  reads[0]["phase"] = std::string(size - base + 1, 'p');
  return reads;
}

TEST(ViewportDiagnostics, OmitsTheReadsAbove900Bytes) {
  const Json at900 = compactDiagnostics("x", readsEncodingTo(900), "rejected");
  ASSERT_EQ(encodeJson(at900).size(), 900u);
  EXPECT_EQ(at900["reads"].size(), 1u);
  EXPECT_FALSE(at900.contains("oversizedMetricsOmitted"));

  // The 901 bytes are the size before the reads are removed, so here the flag and the empty array
  // are checked instead of the encoded length.
  const Json at901 = compactDiagnostics("x", readsEncodingTo(901), "rejected");
  EXPECT_EQ(at901["reads"], Json::array());
  EXPECT_EQ(at901["oversizedMetricsOmitted"], true);
  EXPECT_EQ(at901["readCount"], 1);
}

}  // namespace
}  // namespace tavisk
