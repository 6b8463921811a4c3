#pragma once

#include <filesystem>
#include <string>

#include "base/descriptor.h"

namespace tavisk::testing {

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

}  // namespace tavisk::testing
