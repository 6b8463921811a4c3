/*
 * Gives the tests scratch directories, a simulator environment, file helpers and views of the
 * process table. SimEnvironment builds on TempDir: its files live in the scratch directory, and
 * environment variables carry their paths to child processes. The process and descriptor helpers
 * read /proc, so they need Linux.
 */
#include "test_support.h"

#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tavisk::testing {

TempDir::TempDir() {
  std::string pattern = std::filesystem::temp_directory_path().string() + "/tavisk-test-XXXXXX";
  // mkdtemp() writes the chosen name over the X characters, so it needs the string's own writable
  // buffer, and `pattern` holds the real path afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // A test may have taken its own rights to the directory away, which would block the removal. The
  // error_code forms keep this destructor from throwing.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
  std::filesystem::remove_all(path_, ignored);
}

SimEnvironment::SimEnvironment() {
  mkdir(job().c_str(), 0700);
  setenv("D5SIM_LOG", log().c_str(), 1);
  useScenario(Json::object());
}

// Runs before the TempDir destructor, so the variables are gone before the files they name.
SimEnvironment::~SimEnvironment() {
  unsetenv("D5SIM_SCENARIO");
  unsetenv("D5SIM_LOG");
}

// Can be called again during a test: the same file is overwritten, and processes started later
// inherit its path.
void SimEnvironment::useScenario(const Json& scenario) const {
  writeText(file("scenario.json"), scenario.dump());
  setenv("D5SIM_SCENARIO", file("scenario.json").c_str(), 1);
}

void writeText(const std::string& path, const std::string& text, mode_t mode) {
  {
    // The inner block closes the stream, so the text is flushed before chmod(), and a script is no
    // longer open for writing when it is run.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
  }
  chmod(path.c_str(), mode);
}

// A file that cannot be opened reads as an empty string, which livingGroupMembers() relies on when
// a process ends during the scan.
std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string writeScript(const TempDir& dir, const std::string& name, const std::string& body) {
  const std::string path = dir.file(name);
  std::string script = "#!/bin/sh\n";
  script.append(body).append("\n");
  writeText(path, script, 0755);
  return path;
}

std::set<int> openDescriptors() {
  std::set<int> result;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return result;
  // Listing the directory opens a descriptor of its own, which must not appear in the result.
  const int own = dirfd(dir);
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const int fd = std::atoi(entry->d_name);
    if (fd != own) result.insert(fd);
  }
  closedir(dir);
  return result;
}

std::vector<pid_t> livingGroupMembers(pid_t group) {
  std::vector<pid_t> members;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = readText(entry.path().string() + "/stat");
    // The command name in parentheses may hold spaces; the fields after it are fixed.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    // Skips the parenthesis and the space after it: "42 (a b) S 1 42" leaves "S 1 42", read as
    // state, parent and group.
    std::istringstream fields(stat.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    pid_t processGroup = 0;
    fields >> state >> parent >> processGroup;
    if (processGroup == group && state != 'Z' && state != 'X') members.push_back(std::stoi(name));
  }
  return members;
}

bool isUnreapedChild(pid_t pid) {
  siginfo_t info{};
  // WNOWAIT leaves an ended child to be reaped later, and WNOHANG makes the call succeed at once
  // for a running one. It fails when `pid` is no child or was already reaped.
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

std::vector<Json> invocationLog(const std::string& path) {
  std::vector<Json> lines;
  std::ifstream in(path);
  // Each line must be a complete JSON text; a partly written one throws the library's parse error.
  for (std::string line; std::getline(in, line);) lines.push_back(Json::parse(line));
  return lines;
}

std::set<std::string> directoryNames(const std::string& path) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

}  // namespace tavisk::testing
