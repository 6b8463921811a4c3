// A whole cold `query-worker check` against d5-sim, and in the same run the floor it cannot beat:
// starting the worker's own process (which exits at once on a bare command line) plus five
// sequential bare spawns of d5-sim, one for each round of the query. Paired runs, alternating which
// goes first; prints the medians and the median and 90th percentile of the per-pair ratios.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "spawn_timing.h"

namespace {

using bench::median;
using bench::percentile;
using bench::now;
using bench::spawnAndWait;
using bench::spawnOnly;

double coldCheck(const std::string& worker, const std::string& sim) {
  char pattern[] = "/tmp/tavisk-check-bench-XXXXXX";
  const std::string job = mkdtemp(pattern);
  const double start = now();
  const int status =
      spawnAndWait({worker, "check", sim, job, "0123456789abcdef0123456789abcdef", std::to_string(getpid())});
  const double elapsed = now() - start;
  std::filesystem::remove_all(job);
  if (status != 0) {
    std::fprintf(stderr, "query-worker check failed with status %d\n", status);
    std::exit(1);
  }
  return elapsed;
}

double floorRun(const std::string& worker, const std::string& sim) {
  const double start = now();
  spawnAndWait({worker});
  for (int i = 0; i < 5; ++i) spawnAndWait({sim, "--version", "--json"});
  return now() - start;
}

// The same five rounds with the check's own concurrency (2, 3, 1, 1 and 1 runs at once): what the
// machine's cores allow, apart from anything the worker does between and around its runs.
double concurrentFloorRun(const std::string& worker, const std::string& sim) {
  const double start = now();
  spawnAndWait({worker});
  for (const int width : {2, 3, 1, 1, 1}) {
    std::vector<base::ChildProcess> round;
    for (int i = 0; i < width; ++i) round.push_back(spawnOnly({sim, "--version", "--json"}));
    for (base::ChildProcess& child : round) child.wait();
  }
  return now() - start;
}

}  // namespace

int main(int argc, char** argv) {
  // check_bench [pairs]
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  const std::string worker = QUERY_WORKER;
  const std::string sim = std::filesystem::canonical(D5_SIM).string();
  unsetenv("D5SIM_SCENARIO");
  unsetenv("D5SIM_LOG");

  for (int i = 0; i < 10; ++i) {
    coldCheck(worker, sim);
    floorRun(worker, sim);
  }
  std::vector<double> checks, floors, ratios, concurrentRatios;
  for (int i = 0; i < rounds; ++i) {
    const bool checkFirst = i % 2 == 0;
    const double a = checkFirst ? coldCheck(worker, sim) : floorRun(worker, sim);
    const double b = checkFirst ? floorRun(worker, sim) : coldCheck(worker, sim);
    const double check = checkFirst ? a : b;
    const double bare = checkFirst ? b : a;
    checks.push_back(check);
    floors.push_back(bare);
    ratios.push_back(check / bare);
    concurrentRatios.push_back(check / concurrentFloorRun(worker, sim));
  }
  std::printf("cold query-worker check (8 CLI runs in 5 rounds): median %.3f ms\n", median(checks) * 1e3);
  std::printf("floor (worker start + 5 sequential d5-sim spawns): median %.3f ms\n", median(floors) * 1e3);
  std::printf("ratio check / floor over %d paired runs: median %.3f (target <= 1.25), 90th percentile %.3f\n", rounds,
              median(ratios), percentile(ratios, 0.9));
  std::printf("ratio check / floor at the check's concurrency (2, 3, 1, 1, 1 spawns at once): median %.3f, "
              "90th percentile %.3f\n",
              median(concurrentRatios), percentile(concurrentRatios, 0.9));
  return 0;
}
