// plugin-sim run as a program, its JSON document read back: the fixture its tests share.
#pragma once

#include "base/child_process.h"
#include "base/system_error.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

// Declared here because POSIX leaves it to the program to declare; start() copies the inherited
// variables from it.
extern char** environ;

namespace pluginsim::simrun {

using Json = nlohmann::json;
namespace fs = std::filesystem;

// 32 lowercase hexadecimal digits; run() passes it to plugin-sim, and the tests look for it in the
// files.
const std::string kRequest = "0123456789abcdef0123456789abcdef";

// Gives an empty string when the file cannot be opened, so a missing file and an empty one look
// the same to the caller.
inline std::string readText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The outcome of one run. The status stays -1 when plugin-sim could not be started. The members
// that read the document need a run with --json that printed it.
struct SimRun {
  int status = -1;
  std::string out;
  std::string err;
  Json doc;  // the --json document, null when stdout held none

  std::vector<std::string> sequence() const {
    std::vector<std::string> whats;
    for (const Json& event : doc["events"]) whats.push_back(event["what"]);
    return whats;
  }
  // Returns the first event of that name, or null. The pointer leads into this object's document,
  // so the SimRun must outlive it.
  const Json* find(const std::string& what) const {
    for (const Json& event : doc["events"]) {
      if (event["what"] == what) return &event;
    }
    return nullptr;
  }
  // A null result, as from a killed worker, gives an empty string, and so does a result without a
  // message.
  std::string message() const { return doc["result"].is_object() ? doc["result"].value("message", "") : ""; }
};

// Gives each test its own temporary root with the job directories and the captured output in it.
// run() adds the usual arguments and goes through runRaw(), which is start() followed by finish();
// a test that must act on the live process calls those two itself. Every run overwrites the same
// two output files, so finish one before starting the next.
class PluginSim : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in this buffer with the name it made, so the string must
    // be writable and is the root's path afterwards.
    std::string pattern = (fs::temp_directory_path() / "plugin-sim-test.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    fs::create_directory(jobs());
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path jobs() const { return root_ / "jobs"; }

  // Runs plugin-sim with the fake worker, job directories under jobs(), and its JSON output.
  SimRun run(std::vector<std::string> args, const std::vector<std::string>& env = {},
          const std::string& worker = FAKE_WORKER) {
    std::vector<std::string> words = {PLUGIN_SIM, "--worker", worker, "--cli", "/bin/true",
                                      "--tmpdir", jobs().string(), "--request", kRequest, "--json"};
    // The test's words come after the fixed ones, so it can end them with the kind.
    words.insert(words.end(), args.begin(), args.end());
    return runRaw(words, env);
  }

  SimRun runRaw(std::vector<std::string> words, const std::vector<std::string>& env = {}) {
    base::ChildProcess sim = start(std::move(words), env);
    return finish(sim);
  }

  // plugin-sim with the variables added to the environment; no child when it cannot be started.
  base::ChildProcess start(std::vector<std::string> words, const std::vector<std::string>& env = {}) {
    base::SpawnOptions options;
    options.arguments = std::move(words);
    options.environment = env;
    for (char** entry = environ; *entry != nullptr; ++entry) options.environment->push_back(*entry);
    options.output = base::Stream::file(outPath(), base::FileMode::Truncate);
    options.error = base::Stream::file(errPath(), base::FileMode::Truncate);
    try {
      return base::ChildProcess(options);
    } catch (const base::SystemError&) {
      // finish() recognises this empty object by its negative pid and returns an untouched SimRun.
      return base::ChildProcess();
    }
  }

  SimRun finish(base::ChildProcess& sim) {
    SimRun result;
    if (sim.pid() < 0) return result;
    // Waits before reading, so both output files are complete.
    result.status = sim.wait().shellCode();
    result.out = readText(outPath());
    result.err = readText(errPath());
    // With exceptions off, text that is not JSON gives a discarded value, which becomes null
    // below. That is the normal case for runs without --json.
    result.doc = Json::parse(result.out, nullptr, false);
    if (result.doc.is_discarded()) result.doc = Json();
    return result;
  }

  std::string outPath() const { return (root_ / "stdout").string(); }
  std::string errPath() const { return (root_ / "stderr").string(); }

  // The one job directory left under jobs() (after --keep).
  fs::path keptDirectory() const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(jobs())) found.push_back(entry.path());
    // None or several count as not found, so a test never inspects the wrong directory.
    return found.size() == 1 ? found[0] : fs::path();
  }

  bool jobsEmpty() const { return fs::is_empty(jobs()); }

  fs::path root_;
};

}  // namespace pluginsim::simrun
