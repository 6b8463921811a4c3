#pragma once

// What base's tests share: a scratch folder and the descriptors open in this process.

#include <gtest/gtest.h>

#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>

namespace base::testing {

// A fresh folder, removed with everything in it at the end.
class Scratch {
 public:
  Scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "base-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline void writeText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

inline std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The descriptors open in a process (this one by default), from /proc.
inline std::set<int> openDescriptors(const std::string& process = "self") {
  std::set<int> result;
  DIR* dir = ::opendir(("/proc/" + process + "/fd").c_str());
  if (dir == nullptr) return result;
  const int own = process == "self" ? ::dirfd(dir) : -1;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const int fd = std::stoi(entry->d_name);
    if (fd != own) result.insert(fd);
  }
  ::closedir(dir);
  return result;
}

// A test whose every descriptor is closed again by its end.
class NoDescriptorLeft : public ::testing::Test {
 protected:
  void SetUp() override { before_ = openDescriptors(); }
  void TearDown() override { EXPECT_EQ(openDescriptors(), before_); }

 private:
  std::set<int> before_;
};

}  // namespace base::testing
