// The plug-in's answers to the picker's event lines, checked in the control file itself.
#include "control_answers.h"

#include "platform/clock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace pluginsim {
namespace {

// make() gives this to the ControlFile and line() stamps it by default, so passing line() another
// value builds the foreign case.
const std::string kNonce = "N-1234";

// The worker's anchor for the healthy renderer: a 1600 x 900 drawable area at scale 2, the picture
// presented in the given rectangle.
Json anchor(Json presentRect = Json{{"x", 0}, {"y", 0}, {"width", 1600}, {"height", 900}}) {
  // The pixel sizes fit the scale: 1600 / 2 = 800 and 900 / 2 = 450 are the logical size. A test
  // that passes its own rectangle gives it in pixels too.
  return Json{{"ok", true},
              {"snapshot",
               {{"camera", {{"aspectMode", "fill"}, {"aspectRatio", 1600.0 / 900.0}}},
                {"metrics",
                 {{"hasWindow", true}, {"hasRenderMetrics", true}, {"hasPresentRect", true}, {"hasSwapchain", true},
                  {"dpiScale", 2.0}, {"logicalClientSize", {{"width", 800}, {"height", 450}}},
                  {"drawableClientSize", {{"width", 1600}, {"height", 900}}},
                  {"renderOutputSize", {{"width", 1600}, {"height", 900}}},
                  {"presentRect", presentRect}}}}}};
}

// The payload is taken by value because three members are written over it. An argument of {}
// arrives as a null Json, which the first keyed assignment turns into an object.
std::string line(const std::string& kind, Json payload = Json::object(), const std::string& nonce = kNonce) {
  payload["kind"] = kind;
  payload["nonce"] = nonce;
  payload["uptime"] = 12.5;
  return payload.dump();
}

// Window 77 and owner 4242 repeat those of begin(). The members besides point and clientSize are
// there so that a test can see them dropped on the way to the worker.
Json clickPayload(const std::string& capture) {
  return Json{{"capture", capture},
              {"click",
               {{"ok", true}, {"windowId", 77}, {"ownerPid", 4242}, {"ownerPath", "/opt/d5"},
                {"qaCursorException", false}, {"point", {{"x", 12.5}, {"y", 30.0}}},
                {"clientSize", {{"width", 800.0}, {"height", 450.0}}}}}};
}

class ControlAnswersTest : public ::testing::Test {
 protected:
  // mkdtemp replaces the six X characters in place, so afterwards the pattern is the path of the
  // new directory.
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "control-answers.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    parent_ = pattern;
    make(AnswerOptions{});
  }
  // ControlAnswers refers to the ControlFile, which refers to the JobDirectory, so they go in that
  // order. The parent is removed last, with whatever is still in it.
  void TearDown() override {
    answers_.reset();
    control_.reset();
    directory_.reset();
    std::filesystem::remove_all(parent_);
  }

  // Can be called again within a test: each call gives a new directory, an unarmed file and
  // answers that remember no earlier anchor or capture.
  void make(AnswerOptions options) {
    answers_.reset();
    control_.reset();
    directory_ = std::make_unique<JobDirectory>(parent_, Keep::No);
    control_ = std::make_unique<ControlFile>(*directory_, kNonce);
    answers_ = std::make_unique<ControlAnswers>(*control_, std::move(options));
  }

  // The control file as the picker would read it.
  Json onDisk() const {
    // Read anew on every call, so the tests see what was published and not ControlFile's copy in
    // memory. A missing file gives empty text, on which the parse throws and fails the test.
    std::ifstream in(control_->path());
    std::stringstream text;
    text << in.rdbuf();
    return Json::parse(text.str());
  }

  Answer begin(const std::string& capture, const std::string& mode = "pick") {
    return answers_->onLine(line("begin", {{"mode", mode}, {"capture", capture}, {"windowId", 77}, {"ownerPid", 4242}}));
  }

  std::string parent_;
  std::unique_ptr<JobDirectory> directory_;
  std::unique_ptr<ControlFile> control_;
  std::unique_ptr<ControlAnswers> answers_;
};

TEST_F(ControlAnswersTest, TheFileStartsUnarmedAndActivateArmsItAndStartsTheWorker) {
  // Whole objects are compared here, so an unexpected extra entry fails the test as well.
  EXPECT_EQ(onDisk(), (Json{{"nonce", kNonce}, {"armed", false}}));
  const Answer answer = answers_->onLine(line("activate", {{"mode", "pick"}, {"ownerPid", 4242}, {"windowId", 77}}));
  EXPECT_TRUE(answer.steps.startWorker);
  EXPECT_EQ(answer.written, (Json{{"armed", true}}));
  EXPECT_EQ(onDisk(), (Json{{"nonce", kNonce}, {"armed", true}}));
}

TEST_F(ControlAnswersTest, TheApprovalWaitsForBothTheBeginAndTheAnchorInEitherOrder) {
  for (const bool anchorFirst : {false, true}) {
    SCOPED_TRACE(anchorFirst ? "anchor first" : "begin first");
    make(AnswerOptions{});
    if (anchorFirst) {
      EXPECT_TRUE(answers_->onAnchor(anchor()).empty()) << "no capture to approve yet";
      EXPECT_FALSE(onDisk().contains("approval"));
    }
    const Answer answer = begin("CAP-1");
    EXPECT_TRUE(answer.steps.beginCapture);
    if (!anchorFirst) {
      EXPECT_TRUE(answer.written.empty());
      EXPECT_FALSE(onDisk().contains("approval"));
      // The answer to a begin that came first shows up only now, so the file is checked below
      // rather than answer.written.
      answers_->onAnchor(anchor());
    }
    const Json approval = onDisk()["approval"];
    EXPECT_EQ(approval["capture"], "CAP-1");
    EXPECT_EQ(approval["rejected"], false);
    EXPECT_EQ(approval["ready"], true);
    EXPECT_EQ(approval["clientSize"], (Json{{"width", 800.0}, {"height", 450.0}}));
    EXPECT_EQ(approval["renderRect"], (Json{{"x", 0.0}, {"y", 0.0}, {"width", 800.0}, {"height", 450.0}}));
  }
}

TEST_F(ControlAnswersTest, EachCaptureGetsOneApprovalOfItsOwn) {
  // At scale 2 this rectangle becomes x 100 / 2 = 50, y 50 / 2 = 25, width 1400 / 2 = 700 and
  // height 800 / 2 = 400.
  answers_->onAnchor(anchor(Json{{"x", 100}, {"y", 50}, {"width", 1400}, {"height", 800}}));
  begin("CAP-1");
  EXPECT_EQ(onDisk()["approval"]["renderRect"], (Json{{"x", 50.0}, {"y", 25.0}, {"width", 700.0}, {"height", 400.0}}));
  // The same capture again (a repeated line) is not answered twice; a new one is.
  EXPECT_TRUE(begin("CAP-1").written.empty());
  // CAP-1 was never closed and no second anchor is given: the one from the start of the test
  // serves the new capture too.
  EXPECT_FALSE(begin("CAP-2").written.empty());
  EXPECT_EQ(onDisk()["approval"]["capture"], "CAP-2");
}

TEST_F(ControlAnswersTest, AnAnchorWithoutAPictureAreaOrAWorkerWithoutAnchorRejectsTheCapture) {
  Json letterboxed = anchor();
  // With neither a present rectangle nor a swapchain, only the camera's ratio is left, and 2.0
  // differs from the drawable area's 1600 / 900, about 1.78.
  letterboxed["snapshot"]["metrics"]["hasPresentRect"] = false;
  letterboxed["snapshot"]["metrics"]["hasSwapchain"] = false;
  letterboxed["snapshot"]["camera"]["aspectRatio"] = 2.0;
  begin("CAP-1");
  answers_->onAnchor(letterboxed);
  EXPECT_EQ(onDisk()["approval"]["capture"], "CAP-1");
  EXPECT_EQ(onDisk()["approval"]["rejected"], true);

  // New answers without an anchor, so that only the worker's end can settle CAP-2.
  make(AnswerOptions{});
  begin("CAP-2");
  EXPECT_FALSE(onDisk().contains("approval"));
  answers_->onWorkerEnded();
  EXPECT_EQ(onDisk()["approval"]["capture"], "CAP-2");
  EXPECT_EQ(onDisk()["approval"]["rejected"], true);
}

TEST_F(ControlAnswersTest, AClickGoesToTheWorkerWithPointAndClientSizeAndAReplaceClickIsResumed) {
  for (const std::string mode : {"pick", "replace"}) {
    SCOPED_TRACE(mode);
    make(AnswerOptions{});
    answers_->onAnchor(anchor());
    begin("CAP-1", mode);
    // Taken before the click and from the wall clock, because expiresAt is a wall-clock time and
    // not an uptime like the lines' own stamps.
    const double before = platform::wallSeconds();
    const Answer answer = answers_->onLine(line("click", clickPayload("CAP-1")));
    ASSERT_TRUE(answer.steps.click);
    EXPECT_EQ(*answer.steps.click, (Json{{"point", {{"x", 12.5}, {"y", 30.0}}},
                                         {"clientSize", {{"width", 800.0}, {"height", 450.0}}}}));
    const Json control = onDisk();
    EXPECT_EQ(control.contains("resume"), mode == "replace");
    if (mode != "replace") continue;
    // Refers into the copy read above, so it still holds the first resume after the second click
    // has rewritten the file.
    const Json& resume = control["resume"];
    EXPECT_EQ(resume["capture"], "CAP-1");
    EXPECT_EQ(resume["mode"], "replace");
    EXPECT_EQ(resume["windowId"], 77);
    EXPECT_EQ(resume["ownerPid"], 4242);
    EXPECT_GT(resume["expiresAt"].get<double>(), before);
    // A second replace click gets a resume with a new id: the picker handles each id once.
    begin("CAP-2", mode);
    answers_->onLine(line("click", clickPayload("CAP-2")));
    EXPECT_NE(onDisk()["resume"]["id"], resume["id"]);
  }
}

TEST_F(ControlAnswersTest, LinesOfAnotherNonceOrNoJsonAreNotAnswered) {
  // The three cases are a good line with another nonce, text that does not parse, and valid JSON
  // that is an array instead of an object.
  for (const std::string& text : {line("activate", {}, "other"), std::string("not json"), std::string("[1,2]")}) {
    SCOPED_TRACE(text);
    const Answer answer = answers_->onLine(text);
    EXPECT_FALSE(answer.steps.startWorker);
    EXPECT_TRUE(answer.written.empty());
    EXPECT_EQ(onDisk()["armed"], false);
  }
  EXPECT_TRUE(answers_->onLine(line("activate", {}, "other")).foreign);
  EXPECT_EQ(answers_->onLine("oops").event, (Json{{"unparsable", "oops"}}));
}

TEST_F(ControlAnswersTest, OnlyACaptureClosedWithoutAClickStopsTheWorker) {
  // Only "captured" stands for a close after a click; the two other reasons are a cancel and a
  // refusal by the background side.
  for (const std::string reason : {"captured", "已取消", "后台拒绝本次吸取"}) {
    SCOPED_TRACE(reason);
    begin("CAP-1");
    const Answer answer = answers_->onLine(line("capture_closed", {{"capture", "CAP-1"}, {"reason", reason}}));
    EXPECT_EQ(answer.steps.stopWorker, reason != "captured");
    EXPECT_EQ(answers_->closedReason(), reason);
    EXPECT_TRUE(answers_->openCapture().empty());
  }
  // The close of a capture that is not ours changes nothing.
  begin("CAP-2");
  // The reason alone would stop the worker, so it is the capture's name that must keep this line
  // from counting.
  EXPECT_FALSE(answers_->onLine(line("capture_closed", {{"capture", "CAP-9"}, {"reason", "已取消"}})).steps.stopWorker);
  EXPECT_EQ(answers_->openCapture(), "CAP-2");
}

TEST_F(ControlAnswersTest, TheOptionalNoticeFocusReturnAndUndoScopeComeAtTheirMoments) {
  // The values go by position: no client size, the notice text, then focusReturn and undoScope.
  // wholeClient keeps its default of false.
  make(AnswerOptions{Json(), std::string("Material system busy"), true, true});
  answers_->onAnchor(anchor());
  begin("CAP-1");
  EXPECT_FALSE(onDisk().contains("notice"));
  answers_->onLine(line("ready", {{"capture", "CAP-1"}}));
  const Json notice = onDisk()["notice"];
  EXPECT_EQ(notice["text"], "Material system busy");
  EXPECT_GT(notice["expiresAt"].get<double>(), platform::wallSeconds());

  EXPECT_FALSE(onDisk().contains("undoScope"));
  answers_->onLine(line("click", clickPayload("CAP-1")));
  const Json scope = onDisk()["undoScope"];
  // 32 characters is the length of a UUID without its hyphens.
  EXPECT_EQ(scope["id"].get<std::string>().size(), 32u);
  EXPECT_EQ(scope["windowId"], 77);
  EXPECT_EQ(scope["ownerPid"], 4242);

  EXPECT_FALSE(onDisk().contains("focusReturn"));
  // This line carries no process id, so the one expected below has to be remembered from an
  // earlier line.
  answers_->onLine(line("capture_closed", {{"capture", "CAP-1"}, {"reason", "captured"}}));
  const Json focus = onDisk()["focusReturn"];
  EXPECT_EQ(focus["pid"], 4242) << "the renderer named by the capture's begin";
  EXPECT_GT(focus["expiresAt"].get<double>(), platform::wallSeconds());
  EXPECT_NE(focus["id"], notice["id"]);
  EXPECT_EQ(onDisk()["nonce"], kNonce);
}

TEST_F(ControlAnswersTest, AControlFileThatCannotBeWrittenIsReportedNotThrown) {
  // Only the directory on disk goes; the JobDirectory object lives on, so the next publish is what
  // fails.
  std::filesystem::remove_all(directory_->path());  // the directory is gone under the answers
  const Answer answer = answers_->onLine(line("activate"));
  // The worker's start does not depend on the write: the step is still asked for when arming
  // failed.
  EXPECT_TRUE(answer.steps.startWorker);
  ASSERT_TRUE(answer.written.contains("error")) << answer.written.dump();
  EXPECT_NE(answer.written["error"].get<std::string>().find("cannot create"), std::string::npos);
}

}  // namespace
}  // namespace pluginsim
