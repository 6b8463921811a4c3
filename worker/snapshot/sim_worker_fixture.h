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
    worker = std::make_unique<Worker>(std::filesystem::canonical(D5_SIM).string(), JobFiles(scratch.job()), getppid());
  }

  void useScenario(const Json& scenario) const { scratch.useScenario(scenario); }
  // Runs the preflight and plan once, so that every later look costs one execute run.
  void warmUp() { check(*worker); }
  // d5-sim runs so far, by kind.
  std::size_t runs(const std::string& kind) const {
    std::size_t count = 0;
    for (const Json& entry : testing::invocationLog(scratch.log())) count += entry["kind"] == kind ? 1 : 0;
    return count;
  }
  // The answer the worker kept of its latest CLI call.
  Json latestAnswer() const { return worker->files().read(callFileName(worker->sequence(), "-result.json"), resultLimit); }

  testing::SimEnvironment scratch;
  std::unique_ptr<Worker> worker;
};

}  // namespace tavisk
