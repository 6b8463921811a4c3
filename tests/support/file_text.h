#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace tavisk::testing {

// The whole file, or "" when it cannot be read (yet): what a child has written so far.
inline std::string fileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace tavisk::testing
