// The user's wait in a pick: click-to-result (plugin-sim publishes "click.json" until "result.json"
// appears) of a warm_host request of the real query-worker against d5-sim, and begin-to-snapshot
// the same way. In the same run, the floor neither can beat: one bare spawn of d5-sim answering an
// execute run, since each of those steps needs one look at the renderer. Paired runs, alternating
// which goes first; prints the medians and the median and 90th percentile of the per-pair ratios.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "spawn_timing.h"

namespace {

using Json = nlohmann::json;

using bench::median;
using bench::percentile;
using bench::now;
using bench::spawnAndWait;

struct Pick {
  double clickToResult = 0;
  double beginToSnapshot = 0;
};

class Bench {
 public:
  explicit Bench(std::string worker) : worker_(std::move(worker)) {
    char pattern[] = "/tmp/tavisk-pick-bench-XXXXXX";
    scratch_ = mkdtemp(pattern);
    std::filesystem::create_directory(scratch_ + "/jobs");
    // The floor's workflow: the three default reads, as the worker's own plan holds them.
    Json operations = Json::array();
    for (const char* kind : {"camera", "viewport", "model"}) {
      const std::string type = kind == std::string("camera")     ? "lite.camera.read.state"
                               : kind == std::string("viewport") ? "lite.viewport.read.metrics"
                                                                 : "su.model.info.read";
      operations.push_back({{"id", kind}, {"type", type}, {"target", {{"kind", kind}}}, {"params", Json::object()}});
    }
    std::ofstream(scratch_ + "/workflow.json") << Json{{"workflowVersion", "1.0"}, {"operations", operations}}.dump();
  }
  ~Bench() { std::filesystem::remove_all(scratch_); }

  Pick pick() const {
    const std::string out = scratch_ + "/plugin-sim.json";
    const int status = spawnAndWait({PLUGIN_SIM, "--json", "--worker", worker_, "--cli", sim_, "--tmpdir",
                                     scratch_ + "/jobs", "warm_host"},
                                    out);
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    const Json report = Json::parse(text.str(), nullptr, false);
    if (status != 0 || report.is_discarded() || !report["latency"]["clickToResult"].is_number()) {
      std::fprintf(stderr, "the pick failed (plugin-sim status %d):\n%s\n", status, text.str().c_str());
      std::exit(1);
    }
    return {report["latency"]["clickToResult"], report["latency"]["beginToSnapshot"]};
  }

  double floor() const {
    const double start = now();
    const int status = spawnAndWait({sim_, "--host-pid", std::to_string(getpid()), "workflow", "execute", "--file",
                                     scratch_ + "/workflow.json", "--timeout-ms", "5000", "--json", "--details"},
                                    "/dev/null");
    const double elapsed = now() - start;
    if (status != 0) {
      std::fprintf(stderr, "d5-sim execute failed with status %d\n", status);
      std::exit(1);
    }
    return elapsed;
  }

 private:
  std::string scratch_;
  const std::string worker_;
  const std::string sim_ = std::filesystem::canonical(D5_SIM).string();
};

}  // namespace

int main(int argc, char** argv) {
  // pick_latency_bench [pairs [query-worker]]; another worker build can so be measured the same way.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
  const std::string worker = argc > 2 ? argv[2] : QUERY_WORKER;
  unsetenv("D5SIM_SCENARIO");
  unsetenv("D5SIM_LOG");
  const Bench bench(worker);
  for (int i = 0; i < 5; ++i) {
    bench.pick();
    bench.floor();
  }
  std::vector<double> clicks, begins, floors, clickRatios, beginRatios;
  for (int i = 0; i < rounds; ++i) {
    const bool pickFirst = i % 2 == 0;
    Pick pick;
    double bare = 0;
    if (pickFirst) {
      pick = bench.pick();
      bare = bench.floor();
    } else {
      bare = bench.floor();
      pick = bench.pick();
    }
    clicks.push_back(pick.clickToResult);
    begins.push_back(pick.beginToSnapshot);
    floors.push_back(bare);
    clickRatios.push_back(pick.clickToResult / bare);
    beginRatios.push_back(pick.beginToSnapshot / bare);
  }
  std::printf("click to result (warm_host, plugin-sim): median %.3f ms\n", median(clicks) * 1e3);
  std::printf("begin to snapshot (warm_host, plugin-sim): median %.3f ms\n", median(begins) * 1e3);
  std::printf("floor (one bare d5-sim execute spawn):    median %.3f ms\n", median(floors) * 1e3);
  std::printf("ratio click-to-result / floor over %d pairs: median %.3f (target <= 1.3), 90th percentile %.3f "
              "(target <= 2.0)\n",
              rounds, median(clickRatios), percentile(clickRatios, 0.9));
  std::printf("ratio begin-to-snapshot / floor over %d pairs: median %.3f, 90th percentile %.3f\n", rounds,
              median(beginRatios), percentile(beginRatios, 0.9));
  return 0;
}
