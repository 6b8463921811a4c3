#pragma once

// Small helpers shared by the tests of the Linux desktop backend: reading what a child wrote,
// waiting on a condition with a generous upper bound (a loaded machine starts programs slowly),
// and a bus that never answers.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "base/descriptor.h"

namespace platform::linux_desktop::testing {

// The whole file, or "" when it cannot be read (yet).
inline std::string fileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Polls the condition until it holds, at most timeoutSeconds; answers its last value.
template <typename F>
bool eventually(F condition, double timeoutSeconds = 30) {
  using Clock = std::chrono::steady_clock;
  auto deadline = Clock::now() + std::chrono::duration<double>(timeoutSeconds);
  while (Clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return condition();
}

// A socket that accepts connections and never says a word: a hung bus daemon.
class SilentBus {
 public:
  SilentBus();
  ~SilentBus();
  SilentBus(const SilentBus&) = delete;
  SilentBus& operator=(const SilentBus&) = delete;
  // A D-Bus address that reaches it.
  std::string address() const { return "unix:path=" + path_; }

 private:
  std::filesystem::path dir_;
  std::string path_;
  base::Descriptor socket_;
};

}  // namespace platform::linux_desktop::testing
