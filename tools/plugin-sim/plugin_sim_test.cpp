// plugin-sim run as a program against a fake worker that plays only the file handshake.
#include "sim_run.h"

#include "platform/clock.h"

namespace {

using namespace pluginsim::simrun;

// Runs each of the three kinds to success and compares the whole event sequence, so an extra,
// missing or swapped event fails, not just a wrong file.
TEST_F(PluginSim, PlaysEachKindsHandshakeInOrderAndSucceeds) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> kinds = {
      {"warm_host", {"task.json", "worker started", "warm-ready.json", "begin.json", "snapshot.json", "click.json",
                     "result.json", "worker exited"}},
      {"capture_host", {"task.json", "worker started", "snapshot.json", "click.json", "result.json", "worker exited"}},
      {"snapshot", {"task.json", "worker started", "result.json", "worker exited"}},
  };
  for (const auto& [kind, expected] : kinds) {
    SCOPED_TRACE(kind);
    const SimRun result = run({kind});
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(result.sequence(), expected);
    EXPECT_TRUE(result.doc["succeeded"].get<bool>());
    EXPECT_EQ(result.doc["workerExit"], (Json{{"status", 0}}));
    // Starting at 0 also demands that the first event is not negative. Equal times pass, because
    // two events may share one clock reading.
    double last = 0;
    for (const Json& event : result.doc["events"]) {
      EXPECT_GE(event["t"].get<double>(), last);
      last = event["t"];
    }
    const Json& latency = result.doc["latency"];
    // A latency is a number only when both of its ends took place: only warm_host has a
    // begin.json, and snapshot has no click.json. Otherwise the value is null, not 0.
    EXPECT_EQ(latency["beginToSnapshot"].is_number(), kind == "warm_host");
    EXPECT_EQ(latency["clickToResult"].is_number(), kind != "snapshot");
    EXPECT_TRUE(latency["launchToResult"].is_number());
    EXPECT_TRUE(jobsEmpty()) << "the job directory is removed";
  }
}

// startUptime puts the timeline on the monotonic clock that other programs read.
TEST_F(PluginSim, EventTimesCountFromTheStartUptime) {
  // The two readings bracket the whole run, so startUptime plus an event's "t" must fall between
  // them. This holds only if plugin-sim counts from the same clock as platform::uptimeSeconds().
  const double before = platform::uptimeSeconds();
  const SimRun result = run({"warm_host"});
  const double after = platform::uptimeSeconds();
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  ASSERT_TRUE(result.doc["startUptime"].is_number()) << result.out;
  const double start = result.doc["startUptime"];
  for (const Json& event : result.doc["events"]) {
    EXPECT_GE(start + event["t"].get<double>(), before) << event.dump();
    EXPECT_LE(start + event["t"].get<double>(), after) << event.dump();
  }
}

// Reads the files back from the job directory after the run, which needs --keep; without it the
// directory is gone once plugin-sim exits.
TEST_F(PluginSim, FilesCarryTheRequestIdTheKindAndTheGivenClick) {
  // The "extra" key is there to show that the click travels whole: a plug-in side that copied only
  // known keys would fail the comparisons below.
  const Json click = {{"point", {{"x", 12.5}, {"y", 7}}}, {"clientSize", {{"width", 640}, {"height", 480}}},
                      {"extra", {1, 2}}};
  const SimRun result = run({"--keep", "--click", click.dump(), "warm_host"});
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  const fs::path dir = keptDirectory();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(result.doc["directory"], dir.string());
  struct stat status {};
  ASSERT_EQ(::stat(dir.c_str(), &status), 0);
  // The mask leaves only the permission bits of st_mode, so the file type does not disturb the
  // comparison. The directory must be open to its owner and nobody else.
  EXPECT_EQ(status.st_mode & 0777, 0700u);
  EXPECT_EQ(status.st_uid, ::getuid());

  // Comparing parsed documents ignores spacing and key order, but an additional key still fails.
  EXPECT_EQ(Json::parse(readText(dir / "task.json")), (Json{{"kind", "warm_host"}, {"request", kRequest}}));
  EXPECT_EQ(Json::parse(readText(dir / "begin.json")), (Json{{"request", kRequest}}));
  EXPECT_EQ(Json::parse(readText(dir / "click.json")), (Json{{"request", kRequest}, {"click", click}}));
  EXPECT_EQ(result.doc["result"]["click"], click) << "the fake passes the click through";
  for (const auto& entry : fs::directory_iterator(dir)) {
    // rfind with position 0 can only match at the start of the name, so this is a "does not start
    // with" check: a leftover temporary file would give 0, other names give npos.
    EXPECT_NE(entry.path().filename().string().rfind(".plugin-sim-", 0), 0u) << "no temporary file left";
  }

  // The worker was started as our child with the five arguments of the launch contract.
  const Json& launch = result.doc["result"]["launch"];
  EXPECT_EQ(launch["argv"][1], "task");
  EXPECT_EQ(launch["argv"][2], "/bin/true");
  EXPECT_EQ(launch["argv"][3], dir.string());
  EXPECT_EQ(launch["argv"][4], kRequest);
  // The worker reports its own parent's pid, so equality proves that the pid passed as the last
  // argument is the process that really started it.
  EXPECT_EQ(launch["argv"][5], std::to_string(launch["ppid"].get<int>()));
}

// Each case damages one file and expects the worker's refusal to come through as a failed result.
// The file on disk is then inspected, to show that the refusal was caused by the intended fault
// and not by some other damage.
TEST_F(PluginSim, CorruptFilesReachTheWorkerAsAsked) {
  struct Case {
    std::string fault;
    std::string kind;
    // Empty means the wording is not compared; the run must still fail with "ok" false.
    std::string message;
  };
  std::vector<Case> cases = {
      {"task=not-object", "snapshot", "Invalid object"},
      {"task=no-kind", "snapshot", "Invalid string"},
      {"begin=wrong-request", "warm_host", "Begin request mismatch"},
      {"begin=no-request", "warm_host", "Begin request mismatch"},
      {"begin=oversized", "warm_host", "Task input invalid or oversized"},
      {"begin=symlink", "warm_host", "Cannot open task input"},
      {"click=wrong-request", "capture_host", "Click request mismatch"},
      {"click=not-object", "capture_host", "Invalid object"},
      {"click=click-not-object", "capture_host", "Invalid object"},
      {"click=oversized", "capture_host", "Task input invalid or oversized"},
      {"click=directory", "capture_host", "Task input invalid or oversized"},
      {"click=empty", "capture_host", ""},
      {"click=not-json", "capture_host", ""},
  };
  // Giving a file to another user needs root, so these two cases join the list only then.
  if (::geteuid() == 0) {
    cases.push_back({"begin=foreign-owner", "warm_host", "Task input invalid or oversized"});
    cases.push_back({"click=foreign-owner", "capture_host", "Task input invalid or oversized"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    const SimRun result = run({"--keep", "--corrupt", c.fault, c.kind});
    EXPECT_EQ(result.status, 1) << result.out << result.err;
    EXPECT_FALSE(result.doc["succeeded"].get<bool>());
    EXPECT_EQ(result.doc["result"]["ok"], false);
    if (!c.message.empty()) {
      EXPECT_EQ(result.message(), c.message);
    }
    const fs::path dir = keptDirectory();
    ASSERT_FALSE(dir.empty());
    // The part before "=" names the file: "begin=oversized" gives "begin" and so "begin.json".
    const std::string name = c.fault.substr(0, c.fault.find('=')) + ".json";
    const fs::path file = dir / name;
    if (c.fault.ends_with("symlink")) {
      EXPECT_TRUE(fs::is_symlink(file));
      // readText follows the link. Since the content behind it carries the right request, the
      // worker's refusal can only be about the link itself.
      EXPECT_EQ(Json::parse(readText(file))["request"], kRequest) << "the link leads to a good file";
    } else if (c.fault.ends_with("directory")) {
      // symlink_status does not follow links, so a link leading to a directory would not pass for
      // a directory here.
      EXPECT_TRUE(fs::is_directory(fs::symlink_status(file)));
    } else if (c.fault.ends_with("foreign-owner")) {
      struct stat status {};
      // lstat describes the entry itself rather than a link's target, so the owner compared below
      // is that of the file in the job directory.
      ASSERT_EQ(::lstat(file.c_str(), &status), 0);
      EXPECT_NE(status.st_uid, ::getuid());
      EXPECT_TRUE(S_ISREG(status.st_mode));
    } else if (c.fault.ends_with("oversized")) {
      // The bound depends on the file: begin.json must exceed 1024 bytes and the others 65536. A
      // click.json of 2000 bytes would not count as oversized.
      EXPECT_GT(fs::file_size(file), name == "begin.json" ? 1024u : 65536u);
    } else if (c.fault.ends_with("wrong-request")) {
      const Json document = Json::parse(readText(file));
      EXPECT_TRUE(document["request"].is_string());
      EXPECT_NE(document["request"], kRequest);
      // The wrong id still has the 32 characters of a real one, so the worker refuses it for being
      // different and not for being malformed.
      EXPECT_EQ(document["request"].get<std::string>().size(), 32u);
    }
    // keptDirectory() finds a directory only when exactly one is left, so this one must go before
    // the next case runs.
    fs::remove_all(dir);
  }
}

TEST_F(PluginSim, OmittedAndDelayedFiles) {
  // The short FAKE_WORKER_WAIT lets the worker give up by itself, so the failure is its own
  // message and not a timeout of plugin-sim.
  const SimRun omitted = run({"--omit", "click", "capture_host"}, {"FAKE_WORKER_WAIT=0.3"});
  EXPECT_EQ(omitted.status, 1);
  EXPECT_EQ(omitted.message(), "Timed out waiting for click.json");
  ASSERT_NE(omitted.find("click.json"), nullptr);
  // An omitted file still gets its event on the timeline, marked as not written, so a reader can
  // tell where it would have come.
  EXPECT_EQ((*omitted.find("click.json"))["fields"]["written"], false);

  const SimRun delayed = run({"--delay", "begin=0.3", "warm_host"});
  ASSERT_EQ(delayed.status, 0) << delayed.out;
  // Measures from the worker's ready file to our begin.json. The lower bound proves the delay was
  // applied; the upper one is wide, so a slow machine does not fail the test.
  const double gap = (*delayed.find("begin.json"))["t"].get<double>() - (*delayed.find("warm-ready.json"))["t"].get<double>();
  EXPECT_GE(gap, 0.3);
  EXPECT_LT(gap, 5.0);

  // A task.json that comes late is not there when the worker looks for it.
  const SimRun lateTask = run({"--delay", "task=0.5", "snapshot"});
  EXPECT_EQ(lateTask.status, 1);
  EXPECT_EQ(lateTask.message(), "Cannot open task input");
  // In an undelayed run "task.json" comes first. Here the worker is already started before it,
  // which shows that the delay does not hold back the launch.
  EXPECT_EQ(lateTask.sequence().front(), "worker started");
  EXPECT_TRUE(jobsEmpty());
}

// Sends SIGTERM after each file of the warm_host handshake in turn. The worker must publish a
// "Cancelled" result, and plugin-sim must write no further file but still wait for the worker's
// exit.
TEST_F(PluginSim, SigtermAtEachPhaseCancelsThereAndStopsTheHandshake) {
  // Each phase: what must be the last file before the signal, and which of our files must not follow.
  const std::vector<std::tuple<std::string, std::string, std::string>> phases = {
      {"warm-ready", "warm-ready.json", "begin.json"},
      {"begin", "begin.json", "snapshot.json"},
      {"snapshot", "snapshot.json", "click.json"},
      {"click", "click.json", ""},
  };
  for (const auto& [phase, before, never] : phases) {
    SCOPED_TRACE(phase);
    const SimRun result = run({"--sigterm-at", phase, "warm_host"}, {"FAKE_WORKER_STEP_MS=300"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.message(), "Cancelled");
    EXPECT_EQ(result.doc["result"]["queryDiagnostics"]["outcome"], "cancelled");
    const std::vector<std::string> sequence = result.sequence();
    const auto signal = std::find(sequence.begin(), sequence.end(), "SIGTERM");
    ASSERT_NE(signal, sequence.end());
    // The signal must directly follow the phase's own file. For "begin" the sequence has
    // "begin.json" and then "SIGTERM", with nothing in between.
    EXPECT_EQ(*(signal - 1), before);
    // After click.json plugin-sim has no file left to write, so that phase has nothing to rule
    // out.
    if (!never.empty()) {
      EXPECT_EQ(result.find(never), nullptr);
    }
    EXPECT_EQ(sequence.back(), "worker exited");
  }
  // At launch the signal may land before the worker has set up its handler; either way it ends.
  const SimRun atLaunch = run({"--sigterm-at", "launch", "warm_host"}, {"FAKE_WORKER_STEP_MS=300"});
  EXPECT_EQ(atLaunch.status, 1);
  // A worker with its handler in place publishes "Cancelled"; one without it dies of the signal
  // and leaves no result, for which message() gives an empty string. The exit's "signal" key is
  // looked at only in the second case, as it exists only when a signal ended the worker.
  EXPECT_TRUE(atLaunch.message() == "Cancelled" || atLaunch.doc["workerExit"]["signal"] == SIGTERM) << atLaunch.out;
  EXPECT_TRUE(jobsEmpty());
}

TEST_F(PluginSim, TimeoutStopsTheWorkerAndKillsOneThatIgnoresSigterm) {
  // With begin.json left out and a wait of 100, the worker would sit far longer than the 0.5
  // timeout. It obeys SIGTERM, so it still publishes a result and no SIGKILL follows.
  const SimRun patient = run({"--omit", "begin", "--timeout", "0.5", "warm_host"}, {"FAKE_WORKER_WAIT=100"});
  EXPECT_EQ(patient.status, 1);
  EXPECT_TRUE(patient.doc["timedOut"].get<bool>());
  EXPECT_EQ(patient.message(), "Cancelled");
  EXPECT_EQ(patient.find("SIGKILL"), nullptr);

  const SimRun stubborn = run({"--timeout", "0.3", "warm_host"}, {"FAKE_WORKER_HANG=warm"});
  EXPECT_EQ(stubborn.status, 1);
  EXPECT_TRUE(stubborn.doc["timedOut"].get<bool>());
  EXPECT_NE(stubborn.find("SIGKILL"), nullptr);
  // The whole exit object is compared, so there must be a signal and no status beside it. A killed
  // worker had no chance to publish, hence the null result below.
  EXPECT_EQ(stubborn.doc["workerExit"], (Json{{"signal", SIGKILL}}));
  EXPECT_TRUE(stubborn.doc["result"].is_null());
  const int pid = (*stubborn.find("worker started"))["fields"]["pid"];
  // Signal 0 delivers nothing and only asks whether the pid exists. A dead child that nobody
  // waited for would still exist, so this also shows that the worker was reaped.
  EXPECT_NE(::kill(pid, 0), 0) << "the worker is gone, not left running";
  EXPECT_TRUE(jobsEmpty());
}

// Four ways to fail, each giving exit status 1: the worker reports a failure, publishes nothing,
// cannot be started, or there is no place for the job directory.
TEST_F(PluginSim, ExitStatusSaysWhetherTheRequestSucceeded) {
  const SimRun failed = run({"warm_host"}, {"FAKE_WORKER_FAIL=after"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.message(), "fake failure at after");

  // A worker that exits 0 without publishing a result has not served the request.
  const SimRun silent = run({"snapshot"}, {}, "/bin/true");
  // The worker's status 0 and the status 1 of plugin-sim differ on purpose here: success needs a
  // result document as well as a clean exit.
  EXPECT_EQ(silent.status, 1);
  EXPECT_TRUE(silent.doc["result"].is_null());
  EXPECT_EQ(silent.doc["workerExit"], (Json{{"status", 0}}));

  // The path lies in this test's own root, where nothing creates it, so the start is sure to fail.
  // The job directory made beforehand must still be removed.
  const SimRun missing = run({"snapshot"}, {}, (root_ / "no-such-worker").string());
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.find("worker not started"), nullptr);
  EXPECT_TRUE(jobsEmpty());

  // run() would pass the existing jobs() directory, so the words are given in full. Without --json
  // the document stays null, and only the status and stderr can be checked.
  const SimRun noParent = runRaw({PLUGIN_SIM, "--tmpdir", (root_ / "absent").string(), "--worker", FAKE_WORKER,
                               "--cli", "/bin/true", "snapshot"});
  EXPECT_EQ(noParent.status, 1);
  EXPECT_NE(noParent.err.find("cannot create job directory"), std::string::npos) << noParent.err;
}

TEST_F(PluginSim, InterruptForwardsSigtermAndStillReapsTheWorker) {
  // Uses start() and finish() instead of run(), because the signal has to be sent while plugin-sim
  // is alive. Leaving out begin.json keeps the worker waiting in the middle of the handshake.
  base::ChildProcess sim = start({PLUGIN_SIM, "--worker", FAKE_WORKER, "--cli", "/bin/true", "--tmpdir",
                                  jobs().string(), "--json", "--omit", "begin", "warm_host"},
                                 {"FAKE_WORKER_WAIT=100"});
  // start() returns an object without a child when the program cannot be started. Stopping here
  // keeps the signal below from going to a pid that is no child of ours.
  ASSERT_GT(sim.pid(), 0);
  // task.json is written after plugin-sim has set up its handlers; warm-ready.json means the worker runs.
  bool running = false;
  // Polls every 10 ms for at most 3000 rounds, about 30 seconds. The search is recursive because
  // the file lies in a job directory under jobs(), whose name the test does not know.
  for (int i = 0; i < 3000 && !running; ++i) {
    for (const auto& entry : fs::recursive_directory_iterator(jobs())) {
      running = running || entry.path().filename() == "warm-ready.json";
    }
    if (!running) ::usleep(10000);
  }
  ASSERT_TRUE(running);
  // plugin-sim gets SIGINT, yet the timeline must show SIGTERM: it passes on its own choice of
  // signal, with the reason in the "when" field.
  sim.signal(SIGINT);
  const SimRun result = finish(sim);
  EXPECT_EQ(result.status, 1);
  ASSERT_NE(result.find("SIGTERM"), nullptr) << result.out;
  EXPECT_EQ((*result.find("SIGTERM"))["fields"]["when"], "plugin-sim interrupted");
  EXPECT_EQ(result.message(), "Cancelled");
  EXPECT_EQ(result.sequence().back(), "worker exited");
  EXPECT_TRUE(jobsEmpty());
}

#if defined(QUERY_WORKER) && defined(D5_SIM)
// The real worker accepts the directory plugin-sim makes and the pid it passes: it answers with a
// "result.json" for our request (whatever its flows can do yet), not a launch refusal.
TEST_F(PluginSim, RealWorkerAcceptsTheJobDirectoryAndTheHostPid) {
  const SimRun accepted = run({"snapshot"}, {}, QUERY_WORKER);
  EXPECT_EQ(accepted.doc["workerStderr"], "");
  // Stops here when there is no result, because the checks below read keys from it. "ok" is not
  // checked, as only the launch matters.
  ASSERT_TRUE(accepted.doc["result"].is_object()) << accepted.out;
  EXPECT_EQ(accepted.doc["result"]["request"], kRequest);
  // A result without a "message" counts as an empty one and passes.
  EXPECT_NE(accepted.doc["result"].value("message", ""), "Invalid SketchUp PID");

  // run() already gives a valid --request, so the bad id needs the full command line. The worker
  // refuses before it has a request to answer, which leaves the reason on stderr and no result.
  const SimRun refused = runRaw({PLUGIN_SIM, "--worker", QUERY_WORKER, "--cli", D5_SIM, "--tmpdir",
                                 jobs().string(), "--json", "--request", "ABC", "snapshot"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.doc["workerStderr"], "Invalid worker launch: Invalid request ID\n");
  EXPECT_TRUE(refused.doc["result"].is_null());
  EXPECT_TRUE(jobsEmpty());
}
#endif

TEST_F(PluginSim, UsageErrorsAndHelp) {
  const SimRun help = runRaw({PLUGIN_SIM, "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: plugin-sim"), std::string::npos);
  // No kind at all, an unknown phase for --sigterm-at, and an unknown option.
  for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
           {PLUGIN_SIM}, {PLUGIN_SIM, "--sigterm-at", "never", "warm_host"}, {PLUGIN_SIM, "--nope", "warm_host"}}) {
    const SimRun usage = runRaw(words);
    // Status 2 sets a wrong command line apart from a failed request, which gives 1.
    EXPECT_EQ(usage.status, 2);
    EXPECT_TRUE(usage.out.empty());
    EXPECT_NE(usage.err.find("plugin-sim: "), std::string::npos) << usage.err;
    EXPECT_NE(usage.err.find("--help"), std::string::npos);
  }
  EXPECT_TRUE(jobsEmpty()) << "a usage error starts nothing";
}

TEST_F(PluginSim, TimelineAndQuietOutputs) {
  // There is no --json here, so these runs are judged by their text and status; the parsed
  // document is null.
  const std::vector<std::string> fake = {PLUGIN_SIM, "--worker", FAKE_WORKER, "--cli", "/bin/true", "--tmpdir",
                                         jobs().string()};
  std::vector<std::string> words = fake;
  words.push_back("warm_host");
  const SimRun timeline = runRaw(words, {"FAKE_WORKER_STDERR=note from the worker"});
  EXPECT_EQ(timeline.status, 0);
  // Each needle is looked for by itself, so their order in the output is not checked.
  for (const char* needle : {"warm-ready.json", "begin.json", "click.json", "result.json", "outcome=success",
                             "result: succeeded", "worker exit status 0", "latency: begin to snapshot",
                             "latency: click to result", "worker stderr: note from the worker"}) {
    EXPECT_NE(timeline.out.find(needle), std::string::npos) << needle << "\n" << timeline.out;
  }
  // Starts again from the shared words, or the second command line would name the kind twice.
  words = fake;
  words.insert(words.end(), {"--quiet", "warm_host"});
  const SimRun quiet = runRaw(words, {"FAKE_WORKER_FAIL=anchor"});
  EXPECT_EQ(quiet.status, 1);
  // With --quiet even a failed run prints nothing on stdout, and the exit status alone tells the
  // outcome.
  EXPECT_TRUE(quiet.out.empty());
  EXPECT_TRUE(jobsEmpty());
}

}  // namespace
