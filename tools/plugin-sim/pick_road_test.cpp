// plugin-sim playing a whole pick: a stand-in picker (fake_picker.sh) and the fake worker, with the
// control file between them and the job directory's files following the picker's events.
#include "sim_run.h"

#include <algorithm>

namespace {

using namespace pluginsim::simrun;

// Where the first event of that name (and actor, when given) sits in the timeline; -1 when absent.
long indexOf(const SimRun& run, const std::string& what, const std::string& actor = "") {
  const Json& events = run.doc["events"];
  for (std::size_t i = 0; i < events.size(); ++i) {
    // An empty actor accepts an event from anyone; the tests pass "picker" where they mean a line
    // the picker itself wrote.
    if (events[i]["what"] == what && (actor.empty() || events[i]["actor"] == actor)) return static_cast<long>(i);
  }
  return -1;
}

// The control entries written, in order, each as the key it set.
std::vector<std::string> controlWrites(const SimRun& run) {
  std::vector<std::string> keys;
  for (const Json& event : run.doc["events"]) {
    if (event["what"] != "control") continue;
    // One event may set several keys, and nlohmann::json yields them in alphabetical order. A list
    // with undoScope before focusReturn can therefore only come from separate events.
    for (const auto& [key, value] : event["fields"].items()) keys.push_back(key);
  }
  return keys;
}

// Plays picks with the fake picker and the fake worker. A test changes the scenario through extra
// arguments or through FAKE_ variables in env; no kind is passed, so the default that goes with
// --picker applies.
class PickRoad : public PluginSim {
 protected:
  SimRun pick(std::vector<std::string> args, const std::vector<std::string>& env = {}) {
    // The common words go in front of the test's own. The limit of 60 seconds replaces the default
    // of 240, so a handshake that gets stuck fails sooner.
    args.insert(args.begin(), {"--picker", FAKE_PICKER, "--owner-path", "/opt/d5", "--timeout", "60"});
    return run(args, env);
  }
};

TEST_F(PickRoad, TheWorkersFilesFollowThePickersEventsAndTheClickComesBack) {
  const SimRun result = pick({});
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_TRUE(result.doc["succeeded"].get<bool>());
  // The road: the key press starts the worker; begin.json needs both its warm-up and the picker's
  // begin; the approval needs the anchor; click.json follows the click.
  const long activate = indexOf(result, "activate", "picker");
  const long started = indexOf(result, "worker started");
  const long warm = indexOf(result, "warm-ready.json");
  const long begin = indexOf(result, "begin", "picker");
  const long beginFile = indexOf(result, "begin.json");
  const long anchor = indexOf(result, "snapshot.json");
  const long ready = indexOf(result, "ready", "picker");
  const long click = indexOf(result, "click", "picker");
  const long clickFile = indexOf(result, "click.json");
  const long resultFile = indexOf(result, "result.json");
  // An absent event has index -1, which would pass the less-than checks below, so all ten must be
  // found first.
  for (long index : {activate, started, warm, begin, beginFile, anchor, ready, click, clickFile, resultFile}) {
    ASSERT_GE(index, 0) << result.out;
  }
  EXPECT_LT(activate, started);
  // The warm-up and the picker's begin may arrive in either order, so only the later of the two is
  // compared.
  EXPECT_LT(std::max(warm, begin), beginFile);
  EXPECT_LT(beginFile, anchor);
  EXPECT_LT(anchor, ready);
  EXPECT_LT(ready, click);
  EXPECT_LT(click, clickFile);
  EXPECT_LT(clickFile, resultFile);
  // The exact list also shows what was not written: a plain pick gets no resume, undoScope or
  // focusReturn entry.
  EXPECT_EQ(controlWrites(result), (std::vector<std::string>{"armed", "approval"}));

  // The same click must show up as the picker reported it and in the worker's result, so nothing
  // was lost or rounded on its way through click.json.
  const Json expectedClick = {{"point", {{"x", 12.5}, {"y", 30.0}}}, {"clientSize", {{"width", 800.0}, {"height", 450.0}}}};
  EXPECT_EQ(result.doc["picker"]["click"], expectedClick);
  EXPECT_EQ(result.doc["result"]["click"], expectedClick);
  EXPECT_EQ(result.doc["picker"]["captureReason"], "captured");
  // The approval maps the anchor's picture area (1600 x 900 pixels at scale 2) onto 800 x 450 points.
  for (const Json& event : result.doc["events"]) {
    // The event is const, and operator[] on a const object is undefined for a missing key, so
    // contains has to come first.
    if (event["what"] != "control" || !event["fields"].contains("approval")) continue;
    EXPECT_EQ(event["fields"]["approval"]["capture"], "CAP-1");
    EXPECT_EQ(event["fields"]["approval"]["renderRect"],
              (Json{{"x", 0.0}, {"y", 0.0}, {"width", 800.0}, {"height", 450.0}}));
  }
  // Once the pick is over the picker is stopped and reaped; both private directories are gone.
  EXPECT_EQ(result.doc["picker"]["exit"], (Json{{"signal", SIGTERM}}));
  const int pickerPid = (*result.find("picker started"))["fields"]["pid"];
  // Signal 0 delivers nothing and only asks whether the pid exists. A zombie still counts as
  // existing, so a failure here shows that the picker was reaped and not just stopped.
  EXPECT_NE(::kill(pickerPid, 0), 0);
  EXPECT_TRUE(jobsEmpty());
}

TEST_F(PickRoad, AReplaceClickIsAnsweredWithAResumeAndTheAskedForExtras) {
  const SimRun result = pick({"--client-size", "960x612", "--undo-scope", "--focus-return"}, {"FAKE_PICKER_MODE=replace"});
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  // The order is part of the check: the resume follows the approval, and the two extras asked for
  // on the command line come last.
  EXPECT_EQ(controlWrites(result),
            (std::vector<std::string>{"armed", "approval", "resume", "undoScope", "focusReturn"}));
  for (const Json& event : result.doc["events"]) {
    if (event["what"] != "control") continue;
    const Json& fields = event["fields"];
    if (fields.contains("approval")) {
      // The size is the one from --client-size, not the 800 x 450 that the anchor gives in the
      // first test.
      EXPECT_EQ(fields["approval"]["clientSize"], (Json{{"width", 960.0}, {"height", 612.0}}));
    }
    if (fields.contains("resume")) {
      EXPECT_EQ(fields["resume"]["capture"], "CAP-1");
      EXPECT_EQ(fields["resume"]["windowId"], 77);
    }
    if (fields.contains("focusReturn")) {
      EXPECT_EQ(fields["focusReturn"]["pid"], 4242);
    }
  }
}

TEST_F(PickRoad, ACaptureClosedWithoutAClickCancelsTheWorker) {
  // The fake picker closes the capture with this reason instead of "captured". No click.json
  // follows; the worker gets SIGTERM, the message is "Cancelled" and the run exits with 1.
  const SimRun result = pick({}, {"FAKE_PICKER_REASON=已取消"});
  EXPECT_EQ(result.status, 1) << result.out;
  EXPECT_EQ(result.doc["picker"]["captureReason"], "已取消");
  EXPECT_EQ(result.message(), "Cancelled");
  EXPECT_EQ(result.find("click.json"), nullptr);
  // find returns null for an event that is absent, so this has to be an ASSERT before the pointer
  // is used.
  ASSERT_NE(result.find("SIGTERM"), nullptr);
  EXPECT_EQ((*result.find("SIGTERM"))["fields"]["to"], "worker");
  EXPECT_TRUE(jobsEmpty());
}

TEST_F(PickRoad, APickerThatEndsAtOnceEndsTheRunWithoutAWorker) {
  // The picker exits before any "activate". Since the worker is started on that event, it must not
  // appear in the timeline at all.
  const SimRun result = pick({}, {"FAKE_PICKER_EXIT=2"});
  EXPECT_EQ(result.status, 1) << result.out;
  EXPECT_EQ(result.doc["picker"]["exit"], (Json{{"status", 2}}));
  EXPECT_EQ(result.find("worker started"), nullptr);
  EXPECT_NE(result.find("status"), nullptr) << "its one line is on the timeline";

  // This calls run directly because pick would supply the fake picker's path. The program named
  // here does not exist, so the failed start must become an event and exit status 1.
  const SimRun missing = run({"--picker", (root_ / "no-picker").string(), "--owner-path", "/opt/d5"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.find("picker not started"), nullptr);
  EXPECT_TRUE(jobsEmpty());
}

TEST_F(PickRoad, FollowPrintsEachEventAsItHappensAndTheDocumentLast) {
  SimRun result = pick({"--follow"});
  ASSERT_EQ(result.status, 0) << result.err;
  std::vector<Json> lines;
  std::istringstream text(result.out);
  // Parsing line by line holds the output to one JSON value per line; a document spread over
  // several lines would throw here.
  for (std::string line; std::getline(text, line);) lines.push_back(Json::parse(line));
  ASSERT_GE(lines.size(), 2u);
  const Json document = lines.back();
  lines.pop_back();
  // With the final document taken off, the lines must equal its event list in both content and
  // order, so following neither drops nor repeats an event.
  EXPECT_EQ(Json(lines), document["events"]);
}

TEST_F(PickRoad, LingerKeepsThePickerUpAfterTheWorkerEnded) {
  const SimRun result = pick({"--linger", "1"});
  ASSERT_EQ(result.status, 0) << result.out;
  const Json* exited = result.find("worker exited");
  ASSERT_NE(exited, nullptr);
  const Json* stop = nullptr;
  for (const Json& event : result.doc["events"]) {
    // SIGTERM can go to either child, so the event is picked by its target as well as its name.
    if (event["what"] == "SIGTERM" && event["fields"]["to"] == "picker") stop = &event;
  }
  ASSERT_NE(stop, nullptr) << result.out;
  EXPECT_EQ((*stop)["fields"]["when"], "the pick is over");
  // The times are seconds on the same timeline. With --linger 1, a worker that exited at 2.3 means
  // the picker may be stopped at 3.3 at the earliest.
  EXPECT_GE((*stop)["t"].get<double>() - (*exited)["t"].get<double>(), 1.0);
}

TEST_F(PickRoad, WithoutAWorkerTheWholeClientAreaIsApprovedAndTheCaptureEndsTheRun) {
  // No worker means no anchor to take a size from, which is why --no-worker requires
  // --client-size.
  const SimRun result = pick({"--no-worker", "--client-size", "640x400"});
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(result.find("worker started"), nullptr);
  EXPECT_EQ(result.find("begin.json"), nullptr);
  EXPECT_EQ(controlWrites(result), (std::vector<std::string>{"armed", "approval"}));
  for (const Json& event : result.doc["events"]) {
    if (event["what"] != "control" || !event["fields"].contains("approval")) continue;
    EXPECT_EQ(event["fields"]["approval"]["clientSize"], (Json{{"width", 640.0}, {"height", 400.0}}));
    // With no picture area to map, the approved rectangle starts at the origin and equals the
    // client size.
    EXPECT_EQ(event["fields"]["approval"]["renderRect"], (Json{{"x", 0.0}, {"y", 0.0}, {"width", 640.0}, {"height", 400.0}}));
  }
  // Here the picker's capture_closed ends the run, not a worker's exit, so the stop signal has to
  // come after it.
  EXPECT_LT(indexOf(result, "capture_closed", "picker"), indexOf(result, "SIGTERM"));
  EXPECT_TRUE(jobsEmpty());

  // Without a worker the closing reason decides the exit status: the default reason gave 0 above,
  // this one gives 1.
  const SimRun cancelled = pick({"--no-worker", "--client-size", "640x400"}, {"FAKE_PICKER_REASON=已取消"});
  EXPECT_EQ(cancelled.status, 1);
}

TEST_F(PickRoad, ATimeoutStopsBothChildren) {
  // The worker never warms up within the time; the picker waits for its approval.
  const SimRun result = run({"--picker", FAKE_PICKER, "--owner-path", "/opt/d5", "--timeout", "1.5"},
                            {"FAKE_WORKER_HANG=warm"});
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(result.doc["timedOut"].get<bool>());
  // The two children end differently: the hanging worker by SIGKILL, the waiting picker by
  // SIGTERM.
  EXPECT_EQ(result.doc["workerExit"], (Json{{"signal", SIGKILL}}));
  EXPECT_EQ(result.doc["picker"]["exit"], (Json{{"signal", SIGTERM}}));
  // Both pids come from the start events, and once the run has returned neither may exist, not
  // even as a zombie.
  for (const char* child : {"worker started", "picker started"}) {
    ASSERT_NE(result.find(child), nullptr) << result.out;
    const int pid = (*result.find(child))["fields"]["pid"];
    EXPECT_NE(::kill(pid, 0), 0) << child << ": still running";
  }
  EXPECT_TRUE(jobsEmpty());
}

}  // namespace
