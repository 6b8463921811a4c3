// The whole picker on a real X server (Xvfb), with and without a window manager: keys and clicks
// through XTEST (xdotool), the plug-in's side played from the picker's event lines.
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "desktop_test.h"
#include "plugin_driver.h"
#include "support/silent_bus.h"
#include "support/test_session.h"

namespace picker::e2e {
namespace {

constexpr const char* kNonce = "e2e-7c1d";

// Whether the picker sends its diagnostics, among them the report of each key it sees.
enum class Diagnostics { On, Off };
// Whether the picker reports the keys it sees: not when it watches none.
enum class KeyReports { Sent, None };
// The renderer's focused element as the picker reads it: the render view (a viewport), the text
// field, a push button, or none at all, the accessibility bus refusing to say.
enum class Focus { Viewport, TextField, Button, Refused };

bool readsAs(const Json& diagnostic, Focus focus) {
  switch (focus) {
    case Focus::Viewport:
      return diagnostic.value("viewportFocused", false);
    case Focus::TextField:
      return diagnostic.value("focusRole", "") == "AXTextField";
    case Focus::Button:
      return diagnostic.value("focusRole", "") == "AXButton";
    case Focus::Refused:
      return diagnostic.value("focusError", 0) != 0;
  }
  return false;
}

class PickerOnX11 : public DesktopTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(startDesktop("picker-x11"));
    ASSERT_NO_FATAL_FAILURE(startSessionBus());
    ASSERT_NO_FATAL_FAILURE(startRenderer("960x640"));

    host_ = std::make_unique<Child>(Child::Options{{"sleep", "600"}, {}, false, false, "", {}});
    control_ = scratch_ + "/control.json";
    std::string config = scratch_ + "/config.json";
    Json settings{{"nonce", nonce_}, {"ownerPath", std::filesystem::canonical(RENDERER_SIM).string()},
                  {"control", control_}, {"hostPid", host_->pid()}};
    if (diagnostics_ == Diagnostics::On) settings["diagnostics"] = true;
    std::ofstream(config) << settings.dump();
    pickerErr_ = scratch_ + "/picker.err";
    std::map<std::string, std::string> pickerEnv = env_;
    pickerEnv["LSAN_OPTIONS"] = LSAN_OPTIONS;
    picker_ = std::make_unique<Child>(Child::Options{{VIEW_PICKER, "--config", config},
                                                     pickerEnv,
                                                     false,
                                                     true,
                                                     pickerErr_,
                                                     {},
                                                     outputPipeBytes_});
    driver_ = std::make_unique<PluginDriver>(*picker_, control_, nonce_);
    // render_ is the client area: the overlay lies on it whatever frame a window manager adds.
    driver_->clientArea = ClientArea{static_cast<double>(render_.width), static_cast<double>(render_.height)};
    std::optional<Json> status = driver_->waitForKind("status", kLong);
    ASSERT_TRUE(status) << stderrText();
    EXPECT_EQ((*status)["keyboardMonitor"], true);
  }

  void TearDown() override {
    if (picker_ && server_ && server_->ok() && !serverStopped_) {
      // Whatever the test did, nothing of the picker is left on the screen.
      EXPECT_TRUE(waitFor([&] { return probe_->rootWindowsOf(picker_->pid()).empty(); }, 10))
          << "the picker left a window up";
    }
    picker_.reset();
    host_.reset();
    stopDesktop();
  }

  std::string stderrText() {
    std::ifstream in(pickerErr_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Moves the pointer to a point of the render view's client area (the overlay's coordinates).
  void pointAtClient(double x, double y) {
    xdotool({"mousemove", std::to_string(render_.x + static_cast<int>(x)),
             std::to_string(render_.y + static_cast<int>(y))});
  }

  // Presses KEY on the render view until the picker takes it. Until its first reading of the
  // renderer's focused element has come back from the bus, the picker rightly ignores the key: the
  // user presses it again, as a user would. The picker's report of each key tells whether it took
  // it, so that the next press never meets a late request (and ends it); without diagnostics each
  // press is given 1.5 s.
  bool pressUntilActivated(const std::string& key) {
    pointAtClient(300, 200);
    for (int attempt = 0; attempt < 20; ++attempt) {
      xdotool({"key", key});
      if (diagnostics_ == Diagnostics::Off) {
        if (driver_->waitForKind("activate", 1.5)) return true;
        continue;
      }
      std::optional<bool> taken = driver_->keyTaken(kLong);
      if (!taken) {
        ADD_FAILURE() << "the picker did not report the key " << key;
        return false;
      }
      if (*taken) return true;
    }
    return false;
  }

  // Waits until the picker's diagnostics show the renderer in front, its focused element read as
  // FOCUS, and what else the test asks. The key handler asks for the focused element as the
  // diagnostic does and gets the same reading, which the picker keeps until a focus event of the
  // renderer: the events of the change that led here came before the answer that shows it.
  // Diagnostics come once a second when the picture changed, so one follows each new reading.
  bool pickerReads(Focus focus, const std::function<bool(const Json&)>& also = nullptr) {
    std::optional<Json> shown = driver_->waitForEvent(
        [&](const Json& e) {
          return e.value("kind", "") == "diagnostic" && e.value("rendererFront", false) && readsAs(e, focus) &&
                 (!also || also(e));
        },
        kLong);
    return shown.has_value();
  }

  // Up to "ready": pointer on the view, the key, the plug-in's answers.
  std::string startCapture(const std::string& key) {
    EXPECT_TRUE(pressUntilActivated(key)) << stderrText();
    std::optional<Json> begin = driver_->waitForKind("begin", kLong);
    EXPECT_TRUE(begin) << stderrText();
    if (!begin) return "";
    EXPECT_EQ((*begin)["windowId"], renderWindow_);
    EXPECT_EQ((*begin)["ownerPid"], renderer_->pid());
    EXPECT_TRUE(driver_->waitForKind("ready", kLong));
    return (*begin)["capture"];
  }

  std::optional<Json> waitClosed(const std::string& capture) {
    return driver_->waitForEvent(
        [&](const Json& e) { return e.value("kind", "") == "capture_closed" && e.value("capture", "") == capture; }, kLong);
  }

  void expectCancel(const std::string& capture, const std::string& reason) {
    std::optional<Json> closed = waitClosed(capture);
    ASSERT_TRUE(closed) << stderrText();
    EXPECT_EQ((*closed)["reason"], reason);
    EXPECT_EQ((*closed)["visible"], false);
    EXPECT_EQ((*closed)["clickThrough"], true);
    std::optional<Json> cancel = driver_->waitForKind("cancel", kLong);
    ASSERT_TRUE(cancel);
    EXPECT_EQ((*cancel)["capture"], capture);
    EXPECT_EQ((*cancel)["reason"], reason);
  }

  // Nothing of the picker is left behind: no window up, no grab held, not our cursor showing.
  void expectNothingLeft() {
    EXPECT_TRUE(waitFor([&] { return probe_->rootWindowsOf(picker_->pid()).empty(); }, kLong))
        << "the picker left a window up";
    EXPECT_TRUE(waitFor([&] { return probe_->grabsFree(); }, kLong)) << "a grab is still held";
    EXPECT_TRUE(waitFor(
        [&] {
          CursorShot shot = probe_->cursor("");
          return shot.width != 24 || shot.yhot != 21;
        },
        kLong))
        << "the picker's cursor is still set";
  }

  // Presses I on the render view, once the picker has read its focused element as FOCUS, and
  // reports whether the picker asked for a capture. The picker's report of the key tells what it
  // made of it; a picker that watches no keys is given 2 s to ask.
  bool iActivates(Focus focus, KeyReports reports = KeyReports::Sent) {
    if (!pickerReads(focus)) {
      ADD_FAILURE() << "the picker's diagnostics never showed the focus expected";
      return false;
    }
    std::size_t before = driver_->events().size();
    pointAtClient(300, 200);
    xdotool({"key", "i"});
    if (reports == KeyReports::Sent) {
      std::optional<bool> taken = driver_->keyTaken(kLong);
      EXPECT_TRUE(taken) << "the picker did not report the key";
      return taken.value_or(false);
    }
    driver_->pump(2);
    for (std::size_t i = before; i < driver_->events().size(); ++i) {
      if (driver_->events()[i].value("kind", "") == "activate") return true;
    }
    return false;
  }

  void expectUntrustedAndTicking(const std::string& busAddress);

  std::string renderer(const std::string& command) {
    renderer_->writeLine(command);
    return renderer_->readLine(kLong).value_or("");
  }

  std::string artifact(const std::string& name) {
    std::filesystem::create_directories(ARTIFACT_DIR);
    return std::string(ARTIFACT_DIR) + "/" + wmName(GetParam()) + "-" + name;
  }

  // The configuration's nonce, echoed in every line, the capacity of the picker's output pipe (0:
  // the system's default) and its diagnostics; a derived fixture sets them before SetUp.
  std::string nonce_ = kNonce;
  int outputPipeBytes_ = 0;
  Diagnostics diagnostics_ = Diagnostics::On;
  std::unique_ptr<Child> host_;
  std::unique_ptr<Child> picker_;
  std::unique_ptr<PluginDriver> driver_;
  std::string control_;
  std::string pickerErr_;
  bool serverStopped_ = false;
};

TEST_P(PickerOnX11, APickReportsTheClickInClientCoordinatesWithHintAndCursorShown) {
  std::string capture = startCapture("i");
  ASSERT_FALSE(capture.empty());

  // The hint lies at (20, 16) from the overlay's lower-left corner: white text on black.
  std::vector<unsigned long> windows;
  ASSERT_TRUE(waitFor([&] { return (windows = probe_->rootWindowsOf(picker_->pid())).size() == 2; }, kLong));
  Box overlayBox = render_;
  Box hintArea{overlayBox.x + 20, overlayBox.y + overlayBox.height - 16 - 40, 400, 40};
  int light = 0;
  EXPECT_TRUE(waitFor([&] { return (light = probe_->lightPixels(hintArea, artifact("hint.ppm"))) > 30; }, kLong))
      << "the hint shows " << light << " light pixels";

  CursorShot cursor;
  EXPECT_TRUE(waitFor([&] { return (cursor = probe_->cursor(artifact("eyedropper-cursor.ppm"))).width == 24; }, kLong));
  EXPECT_EQ(cursor.height, 24);
  EXPECT_EQ(cursor.xhot, 3);
  EXPECT_EQ(cursor.yhot, 21);
  EXPECT_GT(cursor.opaquePixels, 40);

  pointAtClient(123, 234);
  xdotool({"click", "1"});
  std::optional<Json> click = driver_->waitForKind("click", kLong);
  ASSERT_TRUE(click) << stderrText();
  EXPECT_EQ((*click)["capture"], capture);
  const Json& body = (*click)["click"];
  EXPECT_EQ(body["ok"], true);
  EXPECT_EQ(body["windowId"], renderWindow_);
  EXPECT_EQ(body["ownerPid"], renderer_->pid());
  EXPECT_DOUBLE_EQ(body["point"]["x"].get<double>(), 123);
  EXPECT_DOUBLE_EQ(body["point"]["y"].get<double>(), 234);
  EXPECT_DOUBLE_EQ(body["clientSize"]["width"].get<double>(), render_.width);
  EXPECT_DOUBLE_EQ(body["clientSize"]["height"].get<double>(), render_.height);
  std::optional<Json> closed = waitClosed(capture);
  ASSERT_TRUE(closed);
  EXPECT_EQ((*closed)["reason"], "captured");
  EXPECT_EQ((*closed)["alpha"], 0.0);

  std::vector<std::string> expected = {"status", "activate", "begin", "ready", "click", "capture_closed"};
  EXPECT_EQ(driver_->kinds(), expected);
  // The cursor is the window's own again once the overlay is gone.
  EXPECT_TRUE(waitFor([&] { return probe_->cursor("").width != 24 || probe_->cursor("").yhot != 21; }, kLong));
  // And the focus is back with the renderer.
  EXPECT_TRUE(waitFor([&] { return probe_->focusIsIn(renderWindow_); }, kLong));
}

TEST_P(PickerOnX11, AClickOnACoveredPointIsRefused) {
  // A window over part of the view, put there before the overlay is laid.
  int coverX = render_.x + 600;
  int coverY = render_.y + 300;
  renderer_->writeLine("cover " + std::to_string(coverX) + " " + std::to_string(coverY) + " 200 150");
  ASSERT_TRUE(renderer_->readLine(kLong));
  std::string capture = startCapture("i");
  ASSERT_FALSE(capture.empty());
  xdotool({"mousemove", std::to_string(coverX + 50), std::to_string(coverY + 50)});
  xdotool({"click", "1"});
  expectCancel(capture, "点击处被其他窗口遮挡");
}

// A window manager's frame covers with the rest of the window: a click on another window's title
// bar lying over the render view is no pick of the material beneath.
TEST_P(PickerOnX11, AClickOnAnotherWindowsTitleBarIsRefused) {
  if (GetParam() == WindowManager::Bare) GTEST_SKIP() << "no window manager, no title bars";
  unsigned long other = probe_->openUnfocusedWindow(Box{render_.x + 300, render_.y + 300, 200, 150});
  ASSERT_NE(other, 0u);
  Extents frame;
  ASSERT_TRUE(waitFor([&] { return (frame = probe_->frameExtents(other)).top > 0; }, kLong));
  ASSERT_TRUE(probe_->focusIsIn(renderWindow_)) << "the other window took the focus";
  // The window manager may have moved the client to make room for its frame.
  std::optional<Box> client = probe_->rootGeometry(other);
  ASSERT_TRUE(client);
  int titleY = client->y - frame.top / 2;
  ASSERT_GT(titleY, render_.y + 10);
  std::string capture = startCapture("i");
  ASSERT_FALSE(capture.empty());
  xdotool({"mousemove", std::to_string(client->x + 50), std::to_string(titleY)});
  xdotool({"click", "1"});
  expectCancel(capture, "点击处被其他窗口遮挡");
}

// Right after begin the overlay lies on the whole client area, its top strip included.
TEST_P(PickerOnX11, TheOverlayTakesTheTopOfTheViewRightAfterBegin) {
  driver_->approveOnBegin = false;
  ASSERT_TRUE(pressUntilActivated("i")) << stderrText();
  std::optional<Json> begin = driver_->waitForKind("begin", kLong);
  ASSERT_TRUE(begin) << stderrText();
  pointAtClient(300, 5);
  xdotool({"click", "1"});
  std::optional<Json> early = driver_->waitForKind("early_click", kLong);
  ASSERT_TRUE(early) << "the click at the top of the view went past the overlay";
  EXPECT_EQ((*early)["capture"], (*begin)["capture"]);
  xdotool({"click", "3"});
  expectCancel((*begin)["capture"], "已取消");
}

TEST_P(PickerOnX11, ARightClickOnTheOverlayCancels) {
  std::string capture = startCapture("i");
  ASSERT_FALSE(capture.empty());
  xdotool({"click", "3"});
  expectCancel(capture, "已取消");
}

TEST_P(PickerOnX11, AReplaceClickWaitsAndAResumeStartsTheNextCapture) {
  driver_->resumeAfterReplace = true;
  std::string first = startCapture("o");
  ASSERT_FALSE(first.empty());
  CursorShot cursor;
  EXPECT_TRUE(waitFor([&] { return (cursor = probe_->cursor(artifact("paint-bucket-cursor.ppm"))).width == 24; }, kLong));
  xdotool({"click", "1"});
  std::optional<Json> closed = waitClosed(first);
  ASSERT_TRUE(closed);
  EXPECT_EQ((*closed)["reason"], "captured");
  std::optional<Json> next = driver_->waitForKind("begin", kLong);
  ASSERT_TRUE(next) << stderrText();
  EXPECT_EQ((*next)["mode"], "replace");
  EXPECT_NE((*next)["capture"], first);
  ASSERT_TRUE(driver_->waitForKind("ready", kLong));
  xdotool({"click", "3"});
  expectCancel((*next)["capture"], "已取消");
}

TEST_P(PickerOnX11, ANoticeEndsTheCaptureAndShowsItsText) {
  std::string capture = startCapture("i");
  ASSERT_FALSE(capture.empty());
  driver_->set("notice", Json{{"id", 1}, {"expiresAt", platform::wallSeconds() + 30}, {"text", "Material system busy"}});
  expectCancel(capture, "后台拒绝本次吸取");
  std::vector<unsigned long> windows;
  ASSERT_TRUE(waitFor([&] { return (windows = probe_->rootWindowsOf(picker_->pid())).size() == 1; }, kLong));
  std::optional<Box> notice = probe_->rootGeometry(windows.front());
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->width, 400);
  EXPECT_EQ(notice->height, 46);
  // Mapped is not yet drawn: the text arrives with the window's first expose.
  int light = 0;
  EXPECT_TRUE(waitFor([&] { return (light = probe_->lightPixels(*notice, artifact("notice.ppm"))) > 30; }, kLong))
      << "the notice shows " << light << " light pixels";
  // It goes after 3 seconds.
  EXPECT_TRUE(waitFor([&] { return probe_->rootWindowsOf(picker_->pid()).empty(); }, kLong));
}

TEST_P(PickerOnX11, ControlZUnderAnUndoScopeBecomesAnUndoEvent) {
  std::string scope(32, 'a');
  driver_->set("undoScope", Json{{"id", scope}, {"expiresAt", platform::wallSeconds() + 60}, {"windowId", renderWindow_},
                                 {"ownerPid", renderer_->pid()}});
  // `armed` counts only for a requested capture, and none is: here it marks the file that carries
  // the scope, so that a diagnostic showing it was sent after a tick had read the scope.
  driver_->set("armed", true);
  pointAtClient(300, 200);
  ASSERT_TRUE(pickerReads(Focus::Viewport, [](const Json& e) { return e.value("armed", false); })) << stderrText();
  xdotool({"key", "ctrl+z"});
  std::optional<Json> undo = driver_->waitForKind("undo", kLong);
  ASSERT_TRUE(undo) << stderrText();
  EXPECT_EQ((*undo)["scope"], scope);
  EXPECT_EQ((*undo)["windowId"], renderWindow_);
  EXPECT_EQ((*undo)["ownerPid"], renderer_->pid());
  EXPECT_EQ((*undo)["requestId"].get<std::string>().size(), 36u);
  // Shift held as well is not an undo. The next diagnostic comes first, so that the key's report
  // differs from the last one and is sent; the key's answer, if any, would come before the
  // diagnostic after that.
  ASSERT_TRUE(driver_->waitForKind("diagnostic", kLong));
  xdotool({"key", "ctrl+shift+z"});
  std::optional<bool> undone = driver_->keyAnswered("undo", kLong);
  ASSERT_TRUE(undone) << "the picker did not report Control-Shift-Z";
  EXPECT_FALSE(*undone);
  int undos = 0;
  for (const Json& e : driver_->events()) undos += e.value("kind", "") == "undo";
  EXPECT_EQ(undos, 1);
}

// The key that ends a capture is released after the overlay is gone, to another window: it must
// not stay held, or the next Control-Z on the overlay reads as an automatic repeat.
TEST_P(PickerOnX11, AKeyThatEndedACaptureIsNotHeldForTheNextOne) {
  std::string first = startCapture("o");
  ASSERT_FALSE(first.empty());
  xdotool({"key", "z"});
  expectCancel(first, "键盘操作恢复导航");
  std::string scope(32, 'b');
  driver_->set("undoScope", Json{{"id", scope}, {"expiresAt", platform::wallSeconds() + 60}, {"windowId", renderWindow_},
                                 {"ownerPid", renderer_->pid()}});
  ASSERT_TRUE(pickerReads(Focus::Viewport)) << "the renderer has the focus back, and the picker has read it";
  std::string second = startCapture("o");
  ASSERT_FALSE(second.empty());
  xdotool({"key", "ctrl+z"});
  std::optional<Json> undo = driver_->waitForKind("undo", kLong);
  ASSERT_TRUE(undo) << "Control-Z did not become an undo: " << driver_->events().back().dump();
  EXPECT_EQ((*undo)["scope"], scope);
  // The capture ended before the undo was sent.
  std::vector<std::string> reasons;
  for (const Json& e : driver_->events()) {
    if (e.value("kind", "") == "capture_closed" && e.value("capture", "") == second) reasons.push_back(e["reason"]);
  }
  EXPECT_EQ(reasons, std::vector<std::string>{"撤销前退出替换"});
}

TEST_P(PickerOnX11, TheHostsDeathEndsThePicker) {
  std::string capture = startCapture("i");
  ASSERT_FALSE(capture.empty());
  host_->kill(SIGKILL);
  ASSERT_TRUE(host_->wait(kLong));
  std::optional<Json> closed = waitClosed(capture);
  ASSERT_TRUE(closed);
  EXPECT_EQ((*closed)["reason"], "宿主已退出");
  EXPECT_EQ(picker_->wait(kLong), 0) << stderrText();
  for (const Json& e : driver_->events()) EXPECT_NE(e.value("kind", ""), "cancel");
}

TEST_P(PickerOnX11, AControlFileReplacedByRenameOrRemovedEndsTheCapture) {
  for (bool removed : {false, true}) {
    std::string capture = startCapture("i");
    ASSERT_FALSE(capture.empty());
    if (removed) {
      std::filesystem::remove(control_);
    } else {
      std::string foreign = control_ + ".new";
      std::ofstream(foreign) << R"({"nonce":"another","armed":true})";
      std::filesystem::rename(foreign, control_);
    }
    std::optional<Json> closed = waitClosed(capture);
    ASSERT_TRUE(closed) << (removed ? "removed" : "replaced");
    EXPECT_EQ((*closed)["reason"], "控制连接不可用");
    driver_->set("armed", true);  // a valid file again, for the next round
  }
}

TEST_P(PickerOnX11, OnlyTheFocusedViewportAcceptsI) {
  // The focus in the renderer's text field: the key is typing, not a request.
  ASSERT_EQ(renderer("text").rfind("text ", 0), 0u);
  EXPECT_FALSE(iActivates(Focus::TextField)) << "I in a text field activated the picker";
  // Back in the view, but the view is no viewport by its role.
  ASSERT_EQ(renderer("view").rfind("view ", 0), 0u);
  ASSERT_EQ(renderer("role push button"), "role 0");
  EXPECT_FALSE(iActivates(Focus::Button)) << "I on a button activated the picker";
  ASSERT_EQ(renderer("role canvas"), "role 0");
  ASSERT_TRUE(iActivates(Focus::Viewport)) << stderrText();
  // The driver armed the picker on "activate": the capture follows (it may have begun already).
  bool begun = waitFor(
      [&] {
        driver_->pump(0.1);
        for (const Json& e : driver_->events()) {
          if (e.value("kind", "") == "ready") return true;
        }
        return false;
      },
      kLong);
  ASSERT_TRUE(begun) << stderrText();
  xdotool({"click", "3"});
  EXPECT_TRUE(driver_->waitForKind("capture_closed", kLong));
}

// The focus is followed through the accessibility bus's events: a key pressed a moment after the
// focus moved is judged by where the focus is now, not by a reading of a second ago.
TEST_P(PickerOnX11, IIsJudgedByTheFocusOfTheMomentItIsPressed) {
  driver_->armOnActivate = false;
  pointAtClient(300, 200);
  ASSERT_TRUE(pickerReads(Focus::Viewport)) << stderrText();
  for (int attempt = 0; attempt < 20; ++attempt) {
    bool inText = attempt % 2 == 0;
    SCOPED_TRACE(inText ? "text field" : "render view");
    ASSERT_EQ(renderer(inText ? "text" : "view").rfind(inText ? "text " : "view ", 0), 0u);
    driver_->pump(0.2);
    std::size_t before = driver_->events().size();
    xdotool({"key", "i"});
    std::optional<bool> activated = driver_->keyTaken(kLong);
    ASSERT_TRUE(activated) << "attempt " << attempt << ": the picker did not report the key";
    EXPECT_EQ(*activated, !inText) << "attempt " << attempt << " of " << driver_->events().size() - before << " events";
    // Any key ends a pending request before the next try; its report comes first, so that the next
    // report read is the next key's.
    if (*activated) {
      xdotool({"key", "Escape"});
      ASSERT_TRUE(driver_->keySeen(kLong)) << "attempt " << attempt << ": the picker did not report Escape";
    }
  }
}

// Accessibility switched off while a capture runs ends it with its own reason.
TEST_P(PickerOnX11, AccessibilitySwitchedOffEndsTheCapture) {
  std::string capture = startCapture("i");
  ASSERT_FALSE(capture.empty());
  ASSERT_TRUE(session_->setAccessibilityEnabled(false));
  expectCancel(capture, "辅助功能权限已关闭");
  std::optional<Json> status = driver_->waitForKind("status", kLong);
  ASSERT_TRUE(status);
  EXPECT_EQ((*status)["accessibility"], false);
  EXPECT_EQ((*status)["keyboardMonitor"], false);
  expectNothingLeft();
}

// Without a working accessibility bus the picker is untrusted: it says so, watches no keys, and
// its tick goes on at its pace (a notice shows at once and goes after its three seconds). The
// picker is started again with the session bus given: none, or one that never answers.
void PickerOnX11::expectUntrustedAndTicking(const std::string& busAddress) {
  driver_.reset();
  picker_.reset();
  std::map<std::string, std::string> env = env_;
  env["DBUS_SESSION_BUS_ADDRESS"] = busAddress;
  // Nor a bus socket in the runtime folder to fall back on.
  env["XDG_RUNTIME_DIR"] = scratch_;
  env["LSAN_OPTIONS"] = LSAN_OPTIONS;
  picker_ = std::make_unique<Child>(Child::Options{{VIEW_PICKER, "--config", scratch_ + "/config.json"}, env, false,
                                                   true, pickerErr_, {}});
  driver_ = std::make_unique<PluginDriver>(*picker_, control_, nonce_);
  std::optional<Json> status = driver_->waitForKind("status", kLong);
  ASSERT_TRUE(status) << stderrText();
  EXPECT_EQ((*status)["accessibility"], false);
  EXPECT_EQ((*status)["keyboardMonitor"], false);
  EXPECT_FALSE(iActivates(Focus::Refused, KeyReports::None));

  double written = platform::uptimeSeconds();
  driver_->set("notice", Json{{"id", 1}, {"expiresAt", platform::wallSeconds() + 30}, {"text", "Busy"}});
  ASSERT_TRUE(waitFor([&] { return probe_->rootWindowsOf(picker_->pid()).size() == 1; }, kLong));
  double shown = platform::uptimeSeconds();
  EXPECT_LT(shown - written, 2.0) << "the tick was held up";
  ASSERT_TRUE(waitFor([&] { return probe_->rootWindowsOf(picker_->pid()).empty(); }, kLong));
  EXPECT_GT(platform::uptimeSeconds() - shown, 2.5) << "the notice went before its time";
  expectNothingLeft();
  EXPECT_FALSE(picker_->wait(0)) << stderrText();
}

TEST_P(PickerOnX11, WithoutAnAccessibilityBusThePickerStaysUntrustedAndTicks) { expectUntrustedAndTicking(""); }

TEST_P(PickerOnX11, WithAHungAccessibilityBusThePickerStaysUntrustedAndTicks) {
  tavisk::testing::SilentBus silent;
  expectUntrustedAndTicking(silent.address());
}

TEST_P(PickerOnX11, ARendererClosingItsWindowMidCaptureEndsTheCapture) {
  std::string capture = startCapture("i");
  ASSERT_FALSE(capture.empty());
  renderer_->writeLine("close");
  ASSERT_TRUE(renderer_->readLine(kLong));
  // The tick finds the window gone, or, first, a window manager hands the activation elsewhere.
  std::optional<Json> closed = waitClosed(capture);
  ASSERT_TRUE(closed) << stderrText();
  std::string reason = (*closed)["reason"];
  EXPECT_TRUE(reason == "已切换窗口" || (GetParam() == WindowManager::Openbox && reason == "已切换应用")) << reason;
  EXPECT_EQ((*closed)["visible"], false);
  std::optional<Json> cancel = driver_->waitForKind("cancel", kLong);
  ASSERT_TRUE(cancel);
  EXPECT_EQ((*cancel)["reason"], reason);
  expectNothingLeft();
}

TEST_P(PickerOnX11, AWindowManagerRestartingMidCaptureLeavesNothingBehind) {
  if (GetParam() == WindowManager::Bare) GTEST_SKIP() << "no window manager to restart";
  std::string capture = startCapture("i");
  ASSERT_FALSE(capture.empty());
  ASSERT_TRUE(server_->restartWindowManager());
  // The capture either goes on or ends by itself (the render window is unmapped while the new
  // window manager adopts it); a key press ends it if it goes on. Not a right click: on the
  // desktop, once the overlay is gone, that opens the window manager's menu, which grabs.
  xdotool({"key", "Escape"});
  std::optional<Json> closed = waitClosed(capture);
  ASSERT_TRUE(closed) << stderrText();
  EXPECT_EQ((*closed)["visible"], false);
  expectNothingLeft();
  EXPECT_FALSE(picker_->wait(0)) << "the picker ended: " << stderrText();
}

TEST_P(PickerOnX11, AServerThatGoesAwayEndsThePickerWithAMessage) {
  std::string capture = startCapture("i");
  ASSERT_FALSE(capture.empty());
  serverStopped_ = true;
  probe_.reset();  // our own connection would go down with the server too
  server_->stop();
  std::optional<int> status = picker_->wait(kLong);
  ASSERT_TRUE(status);
  EXPECT_NE(*status, 0);
  EXPECT_LT(*status, 128) << "the picker died of a signal";
  EXPECT_NE(stderrText().find("X server"), std::string::npos) << stderrText();
}

// A server whose XInput 2 events cannot reach the picker: the status does not promise keys.
TEST(PickerOnX11WithoutXInput, TheStatusSaysThereIsNoKeyboardMonitor) {
  char pattern[] = "/tmp/picker-x11-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  std::string scratch = pattern;
  XServer server(WindowManager::Bare, scratch, XInputEvents::Hidden);
  ASSERT_TRUE(server.ok()) << "no X server; see " << scratch;
  tavisk::testing::TestSession session(tavisk::testing::TestSession::Display::Headless);
  ASSERT_TRUE(session.ok()) << session.error();
  ASSERT_TRUE(session.setAccessibilityEnabled(true));
  std::map<std::string, std::string> env = exactEnvironment(session.environment(), server.display());
  env["LSAN_OPTIONS"] = LSAN_OPTIONS;
  Child host(Child::Options{{"sleep", "600"}, {}, false, false, "", {}});
  std::string config = scratch + "/config.json";
  std::ofstream(config) << Json{{"nonce", kNonce}, {"ownerPath", "/nonexistent/renderer"},
                                {"control", scratch + "/control.json"}, {"hostPid", host.pid()}}
                               .dump();
  std::string err = scratch + "/picker.err";
  Child picker(Child::Options{{VIEW_PICKER, "--config", config}, env, false, true, err, {}});
  std::optional<std::string> line = picker.readLine(kLong);
  ASSERT_TRUE(line);
  std::optional<Json> status = parseJson(*line);
  ASSERT_TRUE(status);
  EXPECT_EQ((*status)["kind"], "status");
  EXPECT_EQ((*status)["accessibility"], true);
  EXPECT_EQ((*status)["keyboardMonitor"], false);
  std::ifstream in(err);
  std::string text(std::istreambuf_iterator<char>(in), {});
  EXPECT_NE(text.find("no XInput 2 events"), std::string::npos) << text;
  picker.kill(SIGTERM);
  picker.wait(kLong);
  std::error_code ignored;
  if (!::testing::Test::HasFailure()) std::filesystem::remove_all(scratch, ignored);
}

// Lines of about 30 KB (the longest nonce a control file can carry) through a pipe of one page:
// no line fits, so every one waits in the picker's queue until the plug-in takes it.
class PickerWithALaggingReader : public PickerOnX11 {
 protected:
  PickerWithALaggingReader() {
    nonce_ = "lagging-" + std::string(30000, 'n');
    outputPipeBytes_ = 4096;
    // Every line is one of the reader's; these cases also keep the picker as it runs by default.
    diagnostics_ = Diagnostics::Off;
  }
};

TEST_P(PickerWithALaggingReader, AReaderThatNeverReadsHoldsNeitherTheCaptureNorTheHostsEnd) {
  // From here on nothing is read, so `armed` is there before the key: the driver cannot answer.
  driver_->set("armed", true);
  pointAtClient(300, 200);
  // Until its first reading of the renderer's focus the picker ignores I; a taken I lays the
  // overlay at once, since `armed` is already there.
  bool overlay = false;
  for (int attempt = 0; attempt < 10 && !overlay; ++attempt) {
    xdotool({"key", "i"});
    overlay = waitFor([&] { return !probe_->rootWindowsOf(picker_->pid()).empty(); }, 3);
  }
  ASSERT_TRUE(overlay) << stderrText();

  double killed = platform::uptimeSeconds();
  host_->kill(SIGKILL);
  ASSERT_TRUE(host_->wait(kLong));
  std::optional<int> status = picker_->wait(kLong);
  double took = platform::uptimeSeconds() - killed;
  ASSERT_TRUE(status) << "the picker waits on its reader";
  EXPECT_EQ(*status, 0) << stderrText();
  // A tick, the teardown and the last flush, which gives up after a quarter second; the rest is
  // slack for a loaded machine.
  EXPECT_LT(took, 1.0) << "the picker lingered after its host";
  EXPECT_TRUE(probe_->rootWindowsOf(picker_->pid()).empty()) << "the picker left a window up";
}

TEST_P(PickerWithALaggingReader, AReaderThatReadsSlowlyGetsEveryLineWholeAndInOrder) {
  picker_->readSlowly(2048, 0.005);
  std::string capture = startCapture("i");
  ASSERT_FALSE(capture.empty());
  pointAtClient(123, 234);
  xdotool({"click", "1"});
  ASSERT_TRUE(waitClosed(capture)) << stderrText();

  std::vector<std::string> kinds;
  for (const Json& event : driver_->events()) {
    ASSERT_FALSE(event.contains("unparsable")) << "a torn line";
    EXPECT_EQ(event["nonce"], nonce_);
    kinds.push_back(event["kind"]);
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"status", "activate", "begin", "ready", "click", "capture_closed"}));
}

TEST_P(PickerWithALaggingReader, AReaderThatClosesEndsThePickerAndItsCapture) {
  std::string capture = startCapture("i");
  ASSERT_FALSE(capture.empty());
  picker_->closeOutput();
  // The click's line is the first that finds nobody listening.
  pointAtClient(123, 234);
  xdotool({"click", "1"});
  EXPECT_EQ(picker_->wait(kLong), 4) << stderrText();
  EXPECT_NE(stderrText().find("nobody reads the events"), std::string::npos) << stderrText();
  expectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(WithoutAWindowManager, PickerWithALaggingReader, ::testing::Values(WindowManager::Bare),
                         [](const ::testing::TestParamInfo<WindowManager>&) { return std::string("NoWindowManager"); });

INSTANTIATE_TEST_SUITE_P(WindowManagers, PickerOnX11, ::testing::Values(WindowManager::Bare, WindowManager::Openbox),
                         [](const ::testing::TestParamInfo<WindowManager>& param) {
                           return param.param == WindowManager::Openbox ? std::string("Openbox") : std::string("NoWindowManager");
                         });

}  // namespace
}  // namespace picker::e2e
