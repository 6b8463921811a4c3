#pragma once

// A Worker bound to d5-sim in a fresh job directory; the test process plays the launching SketchUp.
// Scenarios and the invocation log reach d5-sim through the environment the worker hands on.
#include "check.h"
#include "job_files.h"
#include "test_support.h"
#include "worker.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace tavisk {

class SimWorker : public ::testing::Test {
 protected:
  void SetUp() override {
    mkdir(scratch.file("job").c_str(), 0700);
    unsetenv("D5SIM_SCENARIO");
    setenv("D5SIM_LOG", scratch.file("log.jsonl").c_str(), 1);
    worker = std::make_unique<Worker>(std::filesystem::canonical(D5_SIM).string(), JobFiles(scratch.file("job")), getppid());
  }
  void TearDown() override {
    unsetenv("D5SIM_SCENARIO");
    unsetenv("D5SIM_LOG");
  }

  void useScenario(const Json& scenario) {
    testing::writeText(scratch.file("scenario.json"), scenario.dump());
    setenv("D5SIM_SCENARIO", scratch.file("scenario.json").c_str(), 1);
  }
  // Runs the preflight and plan once, so that every later look costs one execute run.
  void warmUp() { check(*worker); }
  // d5-sim runs so far, by kind.
  std::size_t runs(const std::string& kind) const {
    std::size_t count = 0;
    for (const Json& entry : testing::invocationLog(scratch.file("log.jsonl"))) count += entry["kind"] == kind ? 1 : 0;
    return count;
  }
  // The answer the worker kept of its latest CLI call.
  Json latestAnswer() const { return worker->files().read(callFileName(worker->sequence(), "-result.json"), resultLimit); }

  testing::TempDir scratch;
  std::unique_ptr<Worker> worker;
};

}  // namespace tavisk
