// The whole road of one pick on a real X server (Xvfb), with and without a window manager: the
// stand-in renderer, plugin-sim running view-picker and the worker, and the user's key and click
// through XTEST (xdotool). plugin-sim's timeline is the record that is checked.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "desktop_test.h"
#include "json_io.h"

namespace picker::e2e {
namespace {

constexpr double kRoad = 120;

class PickRoadOnX11 : public DesktopTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(startDesktop("pick-road-x11"));
    ASSERT_NO_FATAL_FAILURE(startSessionBus());
    ASSERT_NO_FATAL_FAILURE(startRenderer("960x612"));
  }

  void TearDown() override {
    plugin_.reset();
    stopDesktop();
  }

  // plugin-sim playing the plug-in: view-picker and the worker as its children, every event printed
  // as it happens.
  void startPlugin() {
    const std::string clientSize = std::to_string(render_.width) + "x" + std::to_string(render_.height);
    // The renderer presents its picture inset in its 1600 x 900 drawable area, so that the approved
    // rectangle shows the plug-in's mapping: 960 x 612 points over 1600 x 900 pixels.
    const std::string scenario = scratch_ + "/scenario.json";
    std::ofstream(scenario) << Json{{"renderer", {{"metrics", {{"presentRect", {{"x", 200}, {"y", 100}, {"width", 1200}, {"height", 700}}}}}}}}.dump();
    std::map<std::string, std::string> env = env_;
    env["LSAN_OPTIONS"] = LSAN_OPTIONS;
    env["D5SIM_SCENARIO"] = scenario;
    plugin_ = std::make_unique<Child>(Child::Options{
        {PLUGIN_SIM, "--picker", VIEW_PICKER, "--owner-path", std::filesystem::canonical(RENDERER_SIM).string(),
         "--worker", PICK_WORKER, "--cli", D5_SIM, "--client-size", clientSize, "--tmpdir", scratch_, "--timeout",
         "100", "--json", "--follow", "--diagnostics"},
        env,
        false,
        true,
        scratch_ + "/stderr-of-plugin-sim.txt",
        {}});
  }

  // Reads plugin-sim's lines until an event satisfies the test; the final document ends the wait.
  std::optional<Json> waitForEvent(const std::function<bool(const Json&)>& test, double timeout = kLong) {
    double deadline = ::time(nullptr) + timeout;
    while (::time(nullptr) < deadline) {
      std::optional<std::string> line = plugin_->readLine(1);
      if (!line) continue;
      std::optional<Json> value = parseJson(*line);
      if (!value) continue;
      if (value->contains("events")) {
        document_ = *value;
        return std::nullopt;
      }
      if (test(*value)) return value;
    }
    return std::nullopt;
  }
  std::optional<Json> waitForEvent(const std::string& what, const std::string& actor, double timeout = kLong) {
    return waitForEvent([&](const Json& e) { return e.value("what", "") == what && e.value("actor", "") == actor; },
                        timeout);
  }

  // Whether the picker took the key just pressed for a request. Its key handler reports the key
  // (a "key-state" diagnostic) before it decides and sends the request's "activate" right after;
  // any later diagnostic comes from a later turn of the picker's loop, when the handler is over
  // without one. Nothing when the key was not reported.
  std::optional<bool> keyTaken() {
    auto fromPicker = [](const Json& e, const char* what) {
      return e.value("actor", "") == "picker" && e.value("what", "") == what;
    };
    auto keyReport = [&](const Json& e) {
      return fromPicker(e, "diagnostic") && e.value("fields", Json::object()).value("check", "") == "key-state";
    };
    if (!waitForEvent(keyReport)) return std::nullopt;
    std::optional<Json> decision =
        waitForEvent([&](const Json& e) { return fromPicker(e, "activate") || fromPicker(e, "diagnostic"); });
    if (!decision) return std::nullopt;
    return (*decision)["what"] == "activate";
  }

  // The final document, once plugin-sim has ended.
  Json finish() {
    while (document_.is_null()) {
      std::optional<std::string> line = plugin_->readLine(kRoad);
      if (!line) break;
      std::optional<Json> value = parseJson(*line);
      if (value && value->contains("events")) document_ = *value;
    }
    exit_ = plugin_->wait(kLong);
    return document_;
  }

  void pointAtClient(int x, int y) {
    xdotool({"mousemove", std::to_string(render_.x + x), std::to_string(render_.y + y)});
  }

  // Up to the picker's "ready": the pointer on the view, the I key, the plug-in's answers.
  void pressIAndWaitReady() {
    std::optional<Json> status = waitForEvent("status", "picker");
    ASSERT_TRUE(status) << stderrText();
    ASSERT_EQ((*status)["fields"]["accessibility"], true) << stderrText();
    // Until its first reading of the renderer's focused element has come back from the bus, the
    // picker rightly ignores I: the user presses it again, as a user would. Its report of each key
    // tells whether it took it, so that the next press never meets a late request (and ends it).
    pointAtClient(300, 200);
    bool activated = false;
    for (int attempt = 0; attempt < 20 && !activated; ++attempt) {
      xdotool({"key", "i"});
      std::optional<bool> taken = keyTaken();
      ASSERT_TRUE(taken) << "the picker did not report the key: " << stderrText();
      activated = *taken;
    }
    ASSERT_TRUE(activated) << stderrText();
    ASSERT_TRUE(waitForEvent("ready", "picker")) << stderrText();
  }

  std::string stderrText() {
    std::ifstream in(scratch_ + "/stderr-of-plugin-sim.txt");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // The events of the document in order, as "actor what".
  static std::vector<std::string> road(const Json& document) {
    std::vector<std::string> steps;
    for (const Json& event : document["events"]) steps.push_back(event["actor"].get<std::string>() + " " + event["what"].get<std::string>());
    return steps;
  }

  static const Json* find(const Json& document, const std::string& actor, const std::string& what) {
    for (const Json& event : document["events"]) {
      if (event["actor"] == actor && event["what"] == what) return &event;
    }
    return nullptr;
  }

  std::unique_ptr<Child> plugin_;
  Json document_;
  std::optional<int> exit_;
};

TEST_P(PickRoadOnX11, AKeyAndAClickInTheRenderViewTravelTheWholeRoad) {
  startPlugin();
  pressIAndWaitReady();
  pointAtClient(123, 234);
  xdotool({"click", "1"});
  const Json document = finish();
  ASSERT_TRUE(document.is_object()) << stderrText();
  EXPECT_EQ(exit_, 0) << document.dump(1);
  EXPECT_TRUE(document["succeeded"].get<bool>()) << document.dump(1);

  // The road in its order; the worker's and the control file's steps interleave with the picker's.
  // click.json follows the click at once, so it may come before or after the capture's close.
  const std::vector<std::string> steps = road(document);
  for (const std::vector<std::string>& expected : std::vector<std::vector<std::string>>{
           {"picker status", "picker activate", "plug-in control", "plugin-sim worker started", "picker begin",
            "plug-in begin.json", "worker snapshot.json", "plug-in control", "picker ready", "picker click",
            "plug-in click.json", "worker result.json", "plugin-sim worker exited", "plugin-sim picker exited"},
           {"picker click", "picker capture_closed", "plugin-sim picker exited"}}) {
    auto at = steps.begin();
    for (const std::string& step : expected) {
      at = std::find(at, steps.end(), step);
      ASSERT_NE(at, steps.end()) << "missing or out of order: " << step << "\n" << document.dump(1);
    }
  }

  const Json* activate = find(document, "picker", "activate");
  EXPECT_EQ((*activate)["fields"]["mode"], "pick");
  EXPECT_EQ((*activate)["fields"]["windowId"], renderWindow_);
  EXPECT_EQ((*activate)["fields"]["ownerPid"], renderer_->pid());
  const Json* click = find(document, "picker", "click");
  const Json& body = (*click)["fields"]["click"];
  EXPECT_EQ(body["point"], (Json{{"x", 123.0}, {"y", 234.0}}));
  EXPECT_EQ(body["clientSize"], (Json{{"width", static_cast<double>(render_.width)},
                                      {"height", static_cast<double>(render_.height)}}));
  EXPECT_EQ((*find(document, "picker", "capture_closed"))["fields"]["reason"], "captured");
  const Json& ready = (*find(document, "picker", "ready"))["fields"];
  EXPECT_EQ(ready["capture"], (*click)["fields"]["capture"]);
  ASSERT_EQ(render_.width, 960);
  ASSERT_EQ(render_.height, 612);
  EXPECT_EQ(ready["renderRect"], (Json{{"x", 120.0}, {"y", 68.0}, {"width", 720.0}, {"height", 476.0}}));

  // What the picker reported is what went to the worker and what came back in its result.
  const Json sent = {{"point", body["point"]}, {"clientSize", body["clientSize"]}};
  EXPECT_EQ((*find(document, "plug-in", "click.json"))["fields"]["click"], sent);
  EXPECT_EQ(document["result"]["ok"], true);
  EXPECT_EQ(document["result"]["click"], sent);
  EXPECT_EQ(document["result"]["hostHit"], true);
  EXPECT_EQ(document["workerExit"], (Json{{"status", 0}}));
  // Nothing is left behind: the picker is gone and so are both private directories.
  EXPECT_EQ(document["picker"]["exit"], (Json{{"signal", SIGTERM}}));
  EXPECT_TRUE(probe_->rootWindowsOf((*find(document, "plugin-sim", "picker started"))["fields"]["pid"]).empty());
  for (const auto& entry : std::filesystem::directory_iterator(scratch_)) {
    EXPECT_NE(entry.path().filename().string().rfind("plugin-sim.", 0), 0u) << entry.path() << " is left";
  }
}

TEST_P(PickRoadOnX11, AClickBesideThePictureIsRefusedAndNothingGoesToTheWorker) {
  startPlugin();
  pressIAndWaitReady();
  pointAtClient(60, 30);  // in the client area, above and left of the presented picture
  xdotool({"click", "1"});
  const Json document = finish();
  ASSERT_TRUE(document.is_object()) << stderrText();
  EXPECT_EQ(exit_, 1);
  EXPECT_EQ(document["picker"]["captureReason"], "点击处不在 D5 渲染画面内");
  EXPECT_EQ(find(document, "picker", "click"), nullptr);
  EXPECT_EQ(find(document, "plug-in", "click.json"), nullptr);
  EXPECT_EQ(document["result"]["message"], "Cancelled");
}

TEST_P(PickRoadOnX11, ARightClickCancelsTheCaptureAndTheWaitingWorker) {
  startPlugin();
  pressIAndWaitReady();
  xdotool({"click", "3"});
  const Json document = finish();
  ASSERT_TRUE(document.is_object()) << stderrText();
  EXPECT_EQ(exit_, 1);
  EXPECT_EQ(document["picker"]["captureReason"], "已取消");
  EXPECT_EQ(find(document, "plug-in", "click.json"), nullptr);
  const Json* stop = find(document, "plugin-sim", "SIGTERM");
  ASSERT_NE(stop, nullptr) << document.dump(1);
  EXPECT_EQ((*stop)["fields"]["to"], "worker");
  EXPECT_EQ(document["result"]["ok"], false);
  EXPECT_EQ(document["result"]["message"], "Cancelled");
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, PickRoadOnX11, ::testing::Values(WindowManager::Bare, WindowManager::Openbox),
                         [](const ::testing::TestParamInfo<WindowManager>& param) {
                           return param.param == WindowManager::Openbox ? std::string("Openbox")
                                                                        : std::string("NoWindowManager");
                         });

}  // namespace
}  // namespace picker::e2e
