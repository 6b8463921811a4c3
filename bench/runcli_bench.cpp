// runCLI against a bare spawn and wait of the same trivial program, interleaved so that both
// see the same machine load; then three concurrent runs against one. Prints medians and ratios.
#include "cli_runner.h"
#include "process_state.h"
#include "base/child_process.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The same child as runCLI's (no other descriptors, an exit descriptor) without its pipes, limits
// and judging.
double bareSpawn(const std::string& program) {
  const double start = tavisk::monotonic();
  base::SpawnOptions options;
  options.arguments = {program};
  options.output = base::Stream::null();
  base::ChildProcess child(options);
  child.wait();
  return tavisk::monotonic() - start;
}

double oneRun(const std::string& program) {
  const double start = tavisk::monotonic();
  tavisk::runCLI(program, {});
  return tavisk::monotonic() - start;
}

template <typename Run>
double threeAtOnce(const Run& run) {
  const double start = tavisk::monotonic();
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) threads.emplace_back(run);
  for (std::thread& thread : threads) thread.join();
  return tavisk::monotonic() - start;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string program = argc > 1 ? argv[1] : OK_CLI;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 400;

  for (int i = 0; i < 20; ++i) {
    oneRun(program);
    bareSpawn(program);
  }
  std::vector<double> runner, bare, ratios;
  for (int i = 0; i < rounds; ++i) {
    // Alternate which goes first, so that neither always meets a warmer cache.
    const bool runnerFirst = i % 2 == 0;
    const double a = runnerFirst ? oneRun(program) : bareSpawn(program);
    const double b = runnerFirst ? bareSpawn(program) : oneRun(program);
    const double r = runnerFirst ? a : b;
    const double s = runnerFirst ? b : a;
    runner.push_back(r);
    bare.push_back(s);
    ratios.push_back(r / s);
  }
  // The same for bare spawns shows what the machine itself allows for three processes at once.
  std::vector<double> single, triple, concurrencyRatios, bareConcurrencyRatios;
  for (int i = 0; i < rounds / 4; ++i) {
    const double one = oneRun(program);
    const double three = threeAtOnce([&] { tavisk::runCLI(program, {}); });
    single.push_back(one);
    triple.push_back(three);
    concurrencyRatios.push_back(three / one);
    bareConcurrencyRatios.push_back(threeAtOnce([&] { bareSpawn(program); }) / bareSpawn(program));
  }

  std::printf("runCLI vs a bare spawn and wait of %s, %d interleaved pairs\n", program.c_str(), rounds);
  std::printf("  median runCLI      %8.1f us\n", median(runner) * 1e6);
  std::printf("  median bare spawn  %8.1f us\n", median(bare) * 1e6);
  std::printf("  median ratio       %8.3f   (target <= 1.15)\n", median(ratios));
  std::printf("three concurrent runCLI vs one, %d pairs\n", rounds / 4);
  std::printf("  median one         %8.1f us\n", median(single) * 1e6);
  std::printf("  median three       %8.1f us\n", median(triple) * 1e6);
  std::printf("  median ratio       %8.3f   (bare spawns, three at once vs one: %.3f)\n", median(concurrencyRatios),
              median(bareConcurrencyRatios));
  return 0;
}
