#pragma once

#include "failure.h"
#include "json_value.h"

#include <functional>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tavisk::testing {

// A well-formed request id.
inline const std::string kRequest = "0123456789abcdef0123456789abcdef";

// The message of the Failure an action raises, or "no failure".
inline std::string failureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Failure& failure) {
    return failure.description;
  }
  return "no failure";
}

// A fresh private (0700) directory, removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A scratch directory holding a private job directory, and d5-sim's scenario file and invocation
// log, which reach d5-sim through the environment the worker hands on. The scenario starts empty
// (a healthy renderer); both variables are cleared again at the end.
class SimEnvironment : public TempDir {
 public:
  SimEnvironment();
  ~SimEnvironment();

  void useScenario(const Json& scenario) const;
  std::string job() const { return file("job"); }
  std::string log() const { return file("log.jsonl"); }
};

void writeText(const std::string& path, const std::string& text, mode_t mode = 0600);
std::string readText(const std::string& path);

// A /bin/sh script with the given body, executable.
std::string writeScript(const TempDir& dir, const std::string& name, const std::string& body);

// The descriptors open in this process right now.
std::set<int> openDescriptors();

// Processes of the group that are still alive (zombies do not count).
std::vector<pid_t> livingGroupMembers(pid_t group);

// Whether `pid` is a child of this process that nobody has reaped.
bool isUnreapedChild(pid_t pid);

// The lines of a d5-sim invocation log.
std::vector<Json> invocationLog(const std::string& path);

// Names in the directory, "." and ".." left out.
std::set<std::string> directoryNames(const std::string& path);

}  // namespace tavisk::testing
