#include "support/gnustep_session.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string_view>

namespace tavisk::testing {

GnustepSession::GnustepSession() {
  // Short: a port is a socket under the temporary folder, and a socket's path has room for 107
  // bytes.
  char pattern[] = "/tmp/gnustep-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return;
  folder_ = pattern;
  std::error_code error;
  std::filesystem::create_directories(folder_ + "/tmp", error);
  if (error) return;
  // The system's configuration with the defaults database moved, so that every other folder
  // (backends, colour pickers, services) stays as installed.
  std::ifstream system(TAVISK_GNUSTEP_CONFIG_FILE);
  const std::string path = folder_ + "/GNUstep.conf";
  std::ofstream config(path, std::ios::trunc);
  constexpr std::string_view kDefaultsKey = "GNUSTEP_USER_DEFAULTS_DIR=";
  for (std::string line; std::getline(system, line);) {
    if (!line.starts_with(kDefaultsKey)) config << line << '\n';
  }
  config << kDefaultsKey << folder_ << "/Defaults\n";
  config.close();
  ok_ = config && ::setenv("GNUSTEP_CONFIG_FILE", path.c_str(), 1) == 0 &&
        ::setenv("TEMP", (folder_ + "/tmp").c_str(), 1) == 0;
}

GnustepSession::~GnustepSession() {
  ::unsetenv("GNUSTEP_CONFIG_FILE");
  ::unsetenv("TEMP");
  std::error_code ignored;
  if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
}

}  // namespace tavisk::testing
