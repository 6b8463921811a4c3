// Long random sequences of user, plug-in and desktop events, with the picker's promises checked
// after every step.
#include "picker.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "picker_test_support.h"

namespace picker::testing {
namespace {

// The reasons a cancel line may carry. The host's exit is missing because that end sends no
// cancel; a new reason in the picker has to be added here.
const std::set<std::string> kCancelReasons = {
    "控制连接不可用", "辅助功能权限已关闭", "已切换窗口", "已切换应用", "材质系统尚未就绪", "等待吸取超时",
    "窗口已变化", "当前编辑或画面不能拾取", "画面尺寸不匹配", "D5 渲染画面范围尚未核对",
    "点击处不在 D5 渲染画面内", "点击处被其他窗口遮挡", "已取消", "键盘操作恢复导航", "右键取消替换",
    "撤销前退出替换", "后台拒绝本次吸取"};
// Reasons that may cancel a waiting replace, which has no "capture_closed" of its own.
const std::set<std::string> kWaitingReasons = {"右键取消替换", "键盘操作恢复导航", "已切换应用", "撤销前退出替换"};

// Plays random steps on one scene and keeps its own model of the picker, built only from the lines
// it emits: the open capture, its approved rectangle and how the last one closed. After each step
// check() compares new lines and the desktop with that model.
class Driver {
 public:
  // All choices come from the one seeded generator, so a seed replays its sequence. An added or
  // removed draw shifts the choices after it and gives old seeds a new meaning.
  explicit Driver(unsigned seed) : random_(seed) {
    PickerConfig config = s.config();
    config.diagnostics = chance(0.5);
    s.start(config);
  }

  void run(int steps) {
    // An ASSERT in check() leaves only check(), so the loop has to ask for fatal failures itself.
    for (int step = 0; step < steps && !::testing::Test::HasFatalFailure(); ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      act();
      check();
    }
  }

 private:
  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(random_) < p; }
  // From 0 to n - 1, so n must be at least 1.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
  double between(double a, double b) { return std::uniform_real_distribution<double>(a, b)(random_); }

  Rect renderRect() {
    // A window that is gone or has no bounds gives an empty rectangle.
    return s.desktop.hasWindow(s.renderWindow) ? s.desktop.window(s.renderWindow).bounds.value_or(Rect{}) : Rect{};
  }
  Point somewhere() {
    Rect r = renderRect();
    // Four times in five the point is near the render window, with 5 points of slack on each side
    // so that places just beyond its edges are tried too.
    if (chance(0.8) && r.width > 0) return Point{between(r.x - 5, r.x + r.width + 5), between(r.y - 5, r.y + r.height + 5)};
    return Point{between(0, 1440), between(0, 900)};
  }

  void writeControl() {
    // One write in twenty each deletes the file, leaves cut-off JSON or carries a foreign nonce.
    // The first two return early and skip s.control(), and with it the note of a change to the
    // loop.
    int kind = pick(20);
    if (kind == 0) {
      std::filesystem::remove(s.controlPath);
      return;
    }
    if (kind == 1) {
      writeFile(s.controlPath, "{\"nonce\":");
      return;
    }
    Json control{{"nonce", kind == 2 ? Json("other") : Json(kNonce)}};
    // Armed is true in about 76 writes of 100, false in 8 or 9 and absent in 15.
    if (chance(0.85)) control["armed"] = chance(0.9);
    if (chance(0.7)) {
      // With no capture open the approval always names a stale one; with one open it still does so
      // 15 times in 100.
      std::string id = open_ && chance(0.85) ? *open_ : std::string("stale");
      Rect r = renderRect();
      double height = r.height - 28 + (chance(0.8) ? 0 : between(-100, 10));
      double width = r.width + (chance(0.85) ? 0 : between(-3, 3));
      double x = chance(0.5) ? 0 : std::floor(between(0, r.width / 2));
      double y = chance(0.5) ? 0 : std::floor(between(0, height / 2));
      Json rect{{"x", x}, {"y", y}, {"width", std::floor(between(1, r.width - x + (chance(0.9) ? 0 : 20)))},
                {"height", std::floor(between(1, height - y))}};
      Json approval = Scene::approval(id, width, height, rect);
      if (chance(0.05)) approval["rejected"] = true;
      // A string where a boolean belongs, to try the reading of a wrong type.
      if (chance(0.05)) approval["ready"] = "true";
      control["approval"] = approval;
    }
    if (chance(0.4) && lastClosed_) {
      // The ids come from 0 to 5 so that they repeat, and some requests have expired a second ago.
      // helpful() counts up from 101 and so never collides with them.
      control["resume"] = Json{{"id", pick(6)}, {"capture", chance(0.8) ? *lastClosed_ : "x"}, {"mode", chance(0.9) ? "replace" : "pick"},
                               {"expiresAt", s.desktop.wallTime() + (chance(0.85) ? 30 : -1)},
                               {"windowId", s.renderWindow}, {"ownerPid", kRenderer}};
    }
    if (chance(0.1)) {
      control["notice"] = Json{{"id", pick(4)}, {"expiresAt", s.desktop.wallTime() + between(-5, 20)}, {"text", "提示"}};
    }
    if (chance(0.1)) {
      control["focusReturn"] = Json{{"id", pick(4)}, {"pid", chance(0.7) ? kRenderer : kOther}, {"expiresAt", s.desktop.wallTime() + 5}};
    }
    if (chance(0.3)) {
      // One id in ten is a character short of the 32 of a well-formed one.
      control["undoScope"] = Json{{"id", std::string(chance(0.9) ? 32 : 31, 'u')}, {"expiresAt", s.desktop.wallTime() + between(-5, 60)},
                                  {"windowId", s.renderWindow}, {"ownerPid", kRenderer}};
    }
    s.control(control);
  }

  void changeWindows() {
    switch (pick(7)) {
      case 0:
        // Moves by -1, 0 or 1, so the smallest change of the window is tried, and also none.
        if (s.desktop.hasWindow(s.renderWindow)) s.desktop.window(s.renderWindow).bounds->x += pick(3) - 1;
        break;
      case 1:
        if (s.desktop.hasWindow(s.renderWindow)) s.desktop.window(s.renderWindow).bounds->height += pick(3) - 1;
        break;
      case 2: {
        Point at = somewhere();
        // Half of the covers have an alpha of 0.05, which checkClick() does not count as covering
        // because it asks for more than 0.05.
        covers_.push_back(s.desktop.addWindow(windowOf(kOther, Rect{at.x, at.y, between(10, 300), between(10, 300)}, 0,
                                                       chance(0.5) ? 1 : 0.05)));
        break;
      }
      case 3:
        if (!covers_.empty()) {
          s.desktop.removeWindow(covers_.back());
          covers_.pop_back();
        }
        break;
      case 4:
        if (s.desktop.hasWindow(s.renderWindow)) {
          auto& onScreen = s.desktop.window(s.renderWindow).onScreen;
          // A missing value counts as off screen, so the first switch sets it to true.
          onScreen = !onScreen.value_or(false);
        }
        break;
      case 5:
        if (second_) {
          s.desktop.removeWindow(*second_);
          second_.reset();
        } else {
          second_ = s.desktop.addWindow(windowOf(kRenderer, Rect{10, 10, 400, 300}));
        }
        break;
      case 6:
        if (s.desktop.hasWindow(s.renderWindow)) {
          s.desktop.removeWindow(s.renderWindow);
        } else {
          s.desktop.addWindow(windowOf(kRenderer, s.renderBounds));
          // The window has a new number, read from the front of the list, and later control files
          // must name this one.
          s.renderWindow = s.desktop.windows(platform::desktop::WindowListScope::All).front().number.value();
        }
        break;
    }
  }

  // A step that moves a pick forward from where it stands, so that long sequences reach every
  // state and not only the idle one.
  void helpful() {
    Rect r = renderRect();
    // The branches follow the stages of a pick. A waiting replace is asked for first and gets a
    // resume for the capture that closed last.
    if (s.picker->replaceWaiting()) {
      s.control(Json{{"nonce", kNonce}, {"armed", true},
                     {"resume", Json{{"id", ++resumeId_}, {"capture", lastClosed_.value_or("")}, {"mode", "replace"},
                                     {"expiresAt", s.desktop.wallTime() + 30}, {"windowId", s.renderWindow}, {"ownerPid", kRenderer}}}});
      s.tick();
    } else if (!s.picker->requested()) {
      // The arm is written and read by a tick before the key, and the renderer is brought to the
      // front so that the key is meant for it.
      s.control(Json{{"nonce", kNonce}, {"armed", true}});
      s.tick();
      s.desktop.bringToFront(kRenderer);
      s.desktop.pressKey(chance(0.5) ? "i" : "o");
    } else if (!open_) {
      s.desktop.movePointer(Point{r.x + between(0, r.width), r.y + between(0, r.height)});
      s.tick();
    } else if (!readyRect_) {
      // The 28 is the title bar. The approved rectangle keeps 10 points from each edge: a window
      // of 1200 by 760 has a client area 732 high and a rectangle of 1180 by 712. Clicks start 5
      // points in, so some fall in the margin outside it.
      double height = r.height - 28;
      s.control(Json{{"nonce", kNonce}, {"armed", true},
                     {"approval", Scene::approval(*open_, r.width, height,
                                                  Json{{"x", 10}, {"y", 10}, {"width", r.width - 20}, {"height", height - 20}})}});
      s.tick();
    } else {
      s.desktop.click(s.client(between(5, r.width - 5), between(5, s.clientHeight() - 5)),
                      chance(0.9) ? MouseButton::Left : MouseButton::Right);
    }
  }

  void act() {
    // Nearly half of the steps push the pick forward; the rest are drawn from the bands below,
    // where each limit minus the one before is its share in 100.
    if (chance(0.45)) {
      helpful();
      return;
    }
    int what = pick(100);
    if (what < 18) {
      static const char* const keys[] = {"i", "o", "I", "z", "x", "\x1b"};
      Modifier modifiers = Modifier::None;
      for (Modifier m : {Modifier::Shift, Modifier::Control, Modifier::Option, Modifier::Command, Modifier::CapsLock}) {
        // Each modifier is drawn alone, so about 53 presses in 100 have none.
        if (chance(0.12)) modifiers = modifiers | m;
      }
      s.desktop.pressKey(keys[pick(6)], modifiers, chance(0.1) ? platform::desktop::KeyRepeat::Yes : platform::desktop::KeyRepeat::No);
    } else if (what < 32) {
      s.desktop.click(somewhere(), chance(0.8) ? MouseButton::Left : MouseButton::Right);
    } else if (what < 44) {
      s.desktop.movePointer(somewhere());
    } else if (what < 62) {
      writeControl();
    } else if (what < 72) {
      changeWindows();
    } else if (what < 75) {
      // Mostly restores trust, so a loss does not silence the rest of the sequence.
      s.desktop.setTrusted(chance(0.9));
    } else if (what < 80) {
      static const pid_t apps[] = {kRenderer, kRenderer, kHost, kOther};
      s.desktop.bringToFront(apps[pick(4)]);
    } else if (what < 81 && chance(0.2)) {
      s.desktop.removeProcess(kHost);
    } else if (what < 82) {
      s.desktop.setFocusedElement(kRenderer, chance(0.8) ? FocusedElement{0, true, "AXGroup", std::nullopt}
                                                         : FocusedElement{0, true, "AXTextField", "AXContentEditable"});
    } else {
      // Usually 1 to 12 ticks. Now and then it is up to 150, which is 6 s and long enough to pass
      // the picker's shorter deadlines.
      s.tick(1 + pick(chance(0.05) ? 150 : 12));
    }
  }

  // Checks the events that arrived since the last step, and the desktop after it.
  void check() {
    // seen_ outlives the call, so each line is checked once and in the order it was emitted.
    for (; seen_ < s.events.size(); ++seen_) {
      const Json& e = s.events[seen_];
      std::string kind = e["kind"];
      ASSERT_FALSE(hostDead_) << "event after the host's death: " << e;
      ASSERT_EQ(e["nonce"], kNonce);
      if (kind == "begin") {
        ASSERT_FALSE(open_) << "begin while capture " << *open_ << " is open";
        open_ = e["capture"].get<std::string>();
        readyRect_.reset();
      } else if (kind == "ready" || kind == "early_click") {
        // With no capture open the comparison is with "none", which fails for any real id.
        ASSERT_EQ(e["capture"], open_.value_or("none"));
        if (kind == "ready") readyRect_ = e["renderRect"];
      } else if (kind == "click") {
        ASSERT_EQ(e["capture"], open_.value_or("none"));
        ASSERT_TRUE(readyRect_) << "click before ready";
        checkClick(e["click"]);
      } else if (kind == "capture_closed") {
        ASSERT_EQ(e["capture"], open_.value_or("none")) << "capture_closed without its begin";
        EXPECT_EQ(e["visible"], false);
        EXPECT_EQ(e["clickThrough"], true);
        EXPECT_EQ(e["alpha"], 0.0);
        // From here any further line fails, a cancel for the same capture included.
        if (e["reason"] == "宿主已退出") hostDead_ = true;
        lastClosed_ = *open_;
        closedReason_ = e["reason"].get<std::string>();
        open_.reset();
      } else if (kind == "cancel") {
        std::string reason = e["reason"];
        ASSERT_TRUE(kCancelReasons.contains(reason)) << reason;
        // A cancel is allowed in two places. It may directly follow the capture_closed of the same
        // capture with the same reason, or it may end a waiting replace, whose capture closed
        // earlier as "captured". So a right-click cancel for A is accepted after A closed as
        // captured, but not after A timed out.
        bool followsClose = seen_ > 0 && s.events[seen_ - 1]["kind"] == "capture_closed" &&
                            s.events[seen_ - 1]["capture"] == e["capture"] && s.events[seen_ - 1]["reason"] == reason;
        bool endsWait = kWaitingReasons.contains(reason) && lastClosed_ == e["capture"].get<std::string>() &&
                        closedReason_ == "captured";
        ASSERT_TRUE(followsClose || endsWait) << e;
      }
    }
    if (s.desktop.terminated()) {
      // Covers a host that died while no capture was open, when no line tells of it.
      hostDead_ = true;
      return;
    }
    // The overlay is up exactly while the lines say a capture runs.
    EXPECT_EQ(s.overlayPanel() != nullptr, open_.has_value());
    if (!open_) {
      EXPECT_EQ(s.overlayPanel(), nullptr);
      // Whatever ended the capture, the cursor must be given back by the end of the same step.
      EXPECT_EQ(s.desktop.currentCursor(), "arrow");
      EXPECT_FALSE(s.picker->ownsCursor());
    }
  }

  void checkClick(const Json& click) {
    double x = click["point"]["x"];
    double y = click["point"]["y"];
    const Json& r = *readyRect_;
    EXPECT_GE(x, r["x"].get<double>());
    EXPECT_GE(y, r["y"].get<double>());
    // The right and bottom edges are outside: with x 10 and width 1180, 1189.5 passes and 1190
    // fails.
    EXPECT_LT(x, r["x"].get<double>() + r["width"].get<double>());
    EXPECT_LT(y, r["y"].get<double>() + r["height"].get<double>());
    // Nothing of another application lies over the clicked point in front of the render window.
    // The click was taken only on the capture's window as it was at the begin.
    Rect target = s.desktop.window(click["windowId"].get<std::int64_t>()).bounds.value_or(Rect{});
    // The client area lies at the bottom of the window, so its top is the window's bottom less the
    // client height. With y 80, height 760 and a client height of 732 the top is 108, and a click
    // at 20 is at 128 on the desktop.
    Point global{target.x + x, target.y + target.height - click["clientSize"]["height"].get<double>() + y};
    for (const WindowRecord& w : s.desktop.windows(platform::desktop::WindowListScope::OnScreenWithoutDesktop)) {
      // The picker's own panels, such as the overlay that took the click, do not count as covers.
      if (w.ownerPid == s.desktop.ownPid()) continue;
      // The list runs from front to back, so reaching the clicked window means nothing in front
      // covered the point. Windows behind it are not looked at.
      if (w.number == click["windowId"].get<std::int64_t>()) return;
      EXPECT_FALSE(w.alpha.value_or(0) > 0.05 && w.bounds && w.bounds->contains(global)) << "click on a covered point";
    }
    // Reached only when the whole list was walked without meeting the clicked window.
    ADD_FAILURE() << "click on a point where the render window is not in the list";
  }

  std::mt19937 random_;
  Scene s;
  std::vector<std::int64_t> covers_;
  std::optional<std::int64_t> second_;
  std::size_t seen_ = 0;
  std::optional<std::string> open_;
  // Kept after the close and while a new capture runs, for resumes and for the cancel of a waiting
  // replace.
  std::optional<std::string> lastClosed_;
  std::string closedReason_;
  // Set by "ready" and emptied by the next begin, so a click without a ready of its own capture
  // fails.
  std::optional<Json> readyRect_;
  bool hostDead_ = false;
  int resumeId_ = 100;
};

// Runs 12 sequences of 300 steps, each with a new Driver, so that a failing seed can be replayed
// alone. It stops at the first seed that fails and prints it.
TEST(RandomSequences, EveryBeginEndsOnceAndTheOverlayNeverOutlivesItsCapture) {
  constexpr unsigned kFirstSeed = 20261216;
  constexpr int kSequences = 12;
  constexpr int kSteps = 300;
  for (unsigned seed = kFirstSeed; seed < kFirstSeed + kSequences; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Driver(seed).run(kSteps);
    if (::testing::Test::HasFailure()) {
      std::printf("random sequence failed with seed %u\n", seed);
      return;
    }
  }
}

}  // namespace
}  // namespace picker::testing
