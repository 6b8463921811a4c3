// The maintenance pass runs five times a second while the panel is engaged, and again on every
// activation and key change. This measures one pass over an uncovered, pinned panel among 50
// windows of the simulated application, with a key window at the panel's level behind it so that
// the pass walks the whole front-to-back order. Target: under 10 microseconds a pass.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <string>

#include "platform/app/application.h"
#include "sim_application.h"

namespace {

namespace app = platform::app;
namespace sim = platform::sim;

void maintenancePass(benchmark::State& state) {
  sim::reset();
  void* library = dlopen(FRONTKEEPER_PATH, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    state.SkipWithError(dlerror());
    return;
  }
  auto bind = reinterpret_cast<int (*)(const char*)>(dlsym(library, "zq_pin_bind"));
  auto set = reinterpret_cast<int (*)(int)>(dlsym(library, "zq_pin_set"));
  auto keepFront = reinterpret_cast<int (*)()>(dlsym(library, "zq_pin_keep_front"));
  auto frontState = reinterpret_cast<int (*)()>(dlsym(library, "zq_pin_front_state"));

  for (int i = 0; i < 48; ++i) sim::createWindow({"Window " + std::to_string(i), i % 3, false, "Window", true});
  sim::createWindow({"Panel", 0, false, "Panel", true});
  app::Window* canvas = sim::createWindow({"Canvas", 4, false, "Window", true});
  app::makeKey(canvas);
  if (bind("Panel") != 1 || set(1) != 1 || frontState() != 1) {
    state.SkipWithError("panel not bound in front");
    return;
  }
  sim::clearWrites();

  for (auto _ : state) benchmark::DoNotOptimize(keepFront());

  state.counters["windows"] = static_cast<double>(app::windows().size());
  state.counters["writes"] = static_cast<double>(sim::writes().size());
  sim::reset();
  dlclose(library);
}

BENCHMARK(maintenancePass)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
