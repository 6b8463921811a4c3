/*
 * Checks the condition before the clock, so it is tested at least once even with a timeout of 0,
 * then every 20 ms or so.
 */
#include "support/wait_for.h"

#include <chrono>
#include <thread>

namespace tavisk::testing {

bool waitFor(const std::function<bool()>& condition, double timeoutSeconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace tavisk::testing
