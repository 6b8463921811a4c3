// The control file comes from outside: whatever it holds, the picker neither crashes nor leaves
// an overlay up or a cursor set.
#include "picker.h"

#include <gtest/gtest.h>

#include "picker_test_support.h"

namespace picker::testing {
namespace {

// The name becomes the last part of the test's name, so it must be unique in the table and hold
// only letters, digits or underscores. write puts the bad state in place of the scene's control
// file.
struct BadControl {
  const char* name;
  std::function<void(Scene&)> write;
};

// Takes text rather than a Json value, since most cases below could not be produced by serializing
// one.
void writeRaw(Scene& s, const std::string& text) { writeFile(s.controlPath, text); }

const BadControl kUnusable[] = {
    {"Missing", [](Scene& s) { std::filesystem::remove(s.controlPath); }},
    {"Empty", [](Scene& s) { writeRaw(s, ""); }},
    {"Huge", [](Scene& s) {
       // Well formed, armed and carrying the right nonce, so that size alone refuses it: the
       // padding by itself is as long as the limit, and the members around it push the file over.
       std::string text = R"({"nonce":")" + std::string(kNonce) + R"(","armed":true,"pad":")";
       text.append(kInputFileLimit, 'x');
       writeRaw(s, text + "\"}");
     }},
    {"NotUtf8", [](Scene& s) { writeRaw(s, std::string(R"({"nonce":")") + kNonce + "\",\"x\":\"\xff\xfe\"}"); }},
    {"DeeplyNested", [](Scene& s) {
       // The nonce is right and the brackets match; 50000 levels against a limit of 128 are the
       // only fault.
       writeRaw(s, std::string(R"({"nonce":")") + kNonce + R"(","x":)" + std::string(50000, '[') + std::string(50000, ']') + "}");
     }},
    {"Array", [](Scene& s) { writeRaw(s, "[1,2,3]"); }},
    {"Truncated", [](Scene& s) { writeRaw(s, std::string(R"({"nonce":")") + kNonce + R"(","armed":tr)"); }},
    {"NonceAsNumber", [](Scene& s) { writeRaw(s, R"({"nonce":4,"armed":true})"); }},
    {"NonceMissing", [](Scene& s) { writeRaw(s, R"({"armed":true})"); }},
    {"ForeignNonce", [](Scene& s) { writeRaw(s, R"({"nonce":"n-4f2b","armed":true})"); }},
    {"Directory", [](Scene& s) {
       // The file has to go first, because a directory cannot be created under a name already
       // taken.
       std::filesystem::remove(s.controlPath);
       std::filesystem::create_directory(s.controlPath);
     }},
};

class UnusableControlTest : public ::testing::TestWithParam<BadControl> {};

// Brings a capture as far as the eyedropper cursor, then spoils the file and allows a single tick
// for the whole retreat: events sent, overlay gone, cursor back to the arrow.
TEST_P(UnusableControlTest, EndsARunningCaptureCleanly) {
  Scene s;
  s.start();
  std::string id = s.begin();
  s.approve(id);
  ASSERT_EQ(s.desktop.currentCursor(), "eyedropper");
  GetParam().write(s);
  s.tick();
  // Stops the test before size() - 2 could wrap around and index far outside the events.
  ASSERT_GE(s.events.size(), 2u);
  // The order matters here: capture_closed carries the reason and comes just before the cancel
  // that names the capture.
  EXPECT_EQ(s.events[s.events.size() - 2]["kind"], "capture_closed");
  EXPECT_EQ(s.events[s.events.size() - 2]["reason"], "控制连接不可用");
  EXPECT_EQ(s.last()["kind"], "cancel");
  EXPECT_EQ(s.last()["capture"], id);
  EXPECT_EQ(s.overlayPanel(), nullptr);
  EXPECT_EQ(s.desktop.currentCursor(), "arrow");
  // It stays unusable at every tick, quietly, and no request can proceed.
  std::size_t count = s.events.size();
  s.desktop.pressKey("i");
  s.tick(10);
  EXPECT_FALSE(s.picker->requested());
  EXPECT_EQ(s.events.size(), count + 1);  // the "activate", ended at the next tick without events
  // A valid file brings everything back.
  std::error_code ignored;
  // Clears the way for the new file, above all in the Directory case, where a directory holds its
  // name. In the Missing case there is nothing to remove, and that is no error.
  std::filesystem::remove(s.controlPath, ignored);
  EXPECT_FALSE(s.begin().empty());
}

INSTANTIATE_TEST_SUITE_P(Files, UnusableControlTest, ::testing::ValuesIn(kUnusable),
                         [](const ::testing::TestParamInfo<BadControl>& param) { return std::string(param.param.name); });

TEST(ControlMembers, WrongKindsCountAsAbsentOrNotMatching) {
  const Json cases[] = {
      Json{{"armed", "true"}},
      Json{{"armed", 1}},
      Json{{"approval", "ready"}},
      Json{{"approval", Json::array()}},
      Json{{"resume", 5}},
      Json{{"notice", "text"}},
      Json{{"notice", Json{{"id", Json::object()}, {"expiresAt", "soon"}, {"text", 3}}}},
      Json{{"focusReturn", Json{{"id", 1}, {"pid", "501"}, {"expiresAt", 1e300}}}},
      Json{{"undoScope", Json::array({1, 2})}},
  };
  for (const Json& extra : cases) {
    Scene s;
    s.start();
    Json control{{"nonce", kNonce}, {"armed", true}};
    // update replaces whole top-level members, so the first two cases overwrite the boolean armed
    // with a string or a number, while the others stay armed. The nonce remains valid throughout.
    control.update(extra);
    s.control(control);
    s.desktop.pressKey("i");
    s.tick(3);
    s.desktop.pressKey("z", Modifier::Command);
    s.tick(100);
    for (const Json& e : s.events) {
      EXPECT_NE(e["kind"], "ready") << extra;
      EXPECT_NE(e["kind"], "undo") << extra;
      // Only the odd member may be ignored; this reason would mean that the whole file had been
      // rejected. Events without a reason compare as an empty string.
      EXPECT_NE(e.value("reason", ""), "控制连接不可用") << extra;
    }
    // Both sides are negated: a visible overlay must go with an open capture, and no visible
    // overlay with none, whichever way the case went.
    EXPECT_EQ(s.overlayPanel() == nullptr || !s.overlayPanel()->isVisible(), !s.openCapture().has_value()) << extra;
  }
}

TEST(ControlMembers, ApprovalWithWrongKindsEndsWithItsOwnReason) {
  Scene s;
  s.start();
  std::string id = s.begin();
  // The id matches and ready is true, so the approval is taken as meant for this capture and fails
  // on its sizes, which are a string and a null.
  Json approval{{"capture", id}, {"ready", true}, {"clientSize", "1200x732"}, {"renderRect", nullptr}};
  s.control(Json{{"nonce", kNonce}, {"armed", true}, {"approval", approval}});
  s.tick();
  EXPECT_EQ(s.last()["reason"], "画面尺寸不匹配");
  // The approval's `ready` must be a boolean true; a capture id of another kind never matches.
  Scene t;
  t.start();
  std::string other = t.begin();
  t.control(Json{{"nonce", kNonce}, {"armed", true}, {"approval", Scene::approval(other, 1200, 732, Json{{"x", 0}, {"y", 0}, {"width", 5}, {"height", 5}})}});
  // Starts from the approval as written, so that each step below spoils one member and leaves the
  // rest valid.
  Json control = Json::parse(readBoundedFile(t.controlPath).value());
  control["approval"]["ready"] = "yes";
  t.control(control);
  t.tick();
  EXPECT_FALSE(t.ready());
  control["approval"]["ready"] = true;
  // Holds the right id, but inside an array. Neither this nor the string "yes" may close the
  // capture, which must still be open at the end.
  control["approval"]["capture"] = Json::array({other});
  t.control(control);
  t.tick();
  EXPECT_FALSE(t.ready());
  EXPECT_TRUE(t.openCapture().has_value());
}

TEST(ControlMembers, FileReplacedBetweenTicksIsReadAfresh) {
  Scene s;
  s.start();
  std::string id = s.begin();
  s.approve(id);
  for (int i = 0; i < 20; ++i) {
    // The changing round makes each file's content differ. A file written within the last second
    // is not settled, so ControlFile::refresh loads it again whatever its stamp says.
    s.control(Json{{"nonce", kNonce}, {"armed", true}, {"round", i}});
    s.tick();
  }
  EXPECT_TRUE(s.ready());  // a later file without the approval leaves the capture ready
  s.desktop.click(s.client(1, 1));
  EXPECT_EQ(s.of("click").size(), 1u);
}

}  // namespace
}  // namespace picker::testing
