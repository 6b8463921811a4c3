// d5-sim: a stand-in for the D5 command-line tool. It answers every run of the contract as a healthy
// host would, unless the scenario file named by D5SIM_SCENARIO says otherwise; it appends one line
// per invocation to the file named by D5SIM_LOG. See README.md.
#include "answers.h"
#include "scenario.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <unistd.h>

using d5sim::Json;

namespace {

void writeAll(int fd, const std::string& bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t count = write(fd, bytes.data() + written, bytes.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return;  // the reader is gone
    written += static_cast<std::size_t>(count);
  }
}

[[noreturn]] void refuse(const std::string& error, int status) {
  writeAll(1, Json{{"ok", false}, {"error", error}}.dump());
  std::string line = "d5-sim: ";
  line.append(error).append("\n");
  writeAll(2, line);
  std::exit(status);
}

void sleepMilliseconds(long milliseconds) {
  timespec pause{milliseconds / 1000, (milliseconds % 1000) * 1000000};
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

double uptime() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

Json loadScenario() {
  const char* path = std::getenv("D5SIM_SCENARIO");
  if (path == nullptr || *path == '\0') return Json::object();
  std::ifstream in(path);
  if (!in) refuse(std::string("cannot read scenario ") + path, 3);
  std::stringstream text;
  text << in.rdbuf();
  Json scenario = Json::parse(text.str(), nullptr, false);
  if (!scenario.is_object()) refuse(std::string("scenario is not a JSON object: ") + path, 3);
  return scenario;
}

// Appends this invocation to the log and returns its number among the runs of its kind. The log is
// locked while it is counted and extended, so concurrent runs get distinct numbers.
int logInvocation(const d5sim::Invocation& invocation) {
  const char* path = std::getenv("D5SIM_LOG");
  if (path == nullptr || *path == '\0') return 1;
  const int fd = open(path, O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) refuse(std::string("cannot open log ") + path, 3);
  flock(fd, LOCK_EX);
  int total = 0;
  int sameKind = 0;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    ++total;
    const Json entry = Json::parse(line, nullptr, false);
    if (entry.is_object() && entry.value("kind", "") == invocation.kind) ++sameKind;
  }
  const Json entry{{"n", total + 1},         {"kind", invocation.kind}, {"call", sameKind + 1},
                   {"pid", getpid()},        {"pgid", getpgrp()},       {"args", invocation.args},
                   {"start", uptime()}};
  writeAll(fd, entry.dump() + "\n");
  flock(fd, LOCK_UN);
  close(fd);
  return sameKind + 1;
}

// What the tests of a runner want to know from inside its child.
Json inspection() {
  Json descriptors = Json::array();
  if (DIR* dir = opendir("/proc/self/fd")) {
    const int own = dirfd(dir);
    while (const dirent* entry = readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      const int fd = std::atoi(entry->d_name);
      if (fd != own) descriptors.push_back(fd);
    }
    closedir(dir);
  }
  char byte = 0;
  const bool stdinAtEof = read(0, &byte, 1) == 0;
  return Json{{"descriptors", descriptors}, {"stdinAtEof", stdinAtEof}};
}

// A background process of the same group that keeps the standard streams open.
void startHolder(const Json& hold) {
  const pid_t holder = fork();
  if (holder != 0) return;
  if (hold.is_number()) {
    sleepMilliseconds(hold.get<long>());
    _exit(0);
  }
  for (;;) pause();
}

}  // namespace

static int serve(int argc, char** argv) {
  const d5sim::Invocation invocation = d5sim::parseInvocation(std::vector<std::string>(argv + 1, argv + argc));
  const Json scenario = loadScenario();
  const int call = logInvocation(invocation);
  const Json behaviour = d5sim::behaviourFor(scenario, invocation.kind, call);

  if (behaviour.value("ignoreTerm", false)) signal(SIGTERM, SIG_IGN);
  if (behaviour.value("hang", false)) {
    for (;;) pause();
  }
  if (behaviour.contains("delayMs")) sleepMilliseconds(behaviour["delayMs"].get<long>());

  Json answer;
  if (behaviour.contains("answer")) {
    answer = behaviour["answer"];
  } else {
    const Json host = d5sim::hostState(scenario, behaviour);
    const Json renderer = d5sim::rendererState(scenario, behaviour);
    answer = d5sim::healthyAnswer(invocation, host, renderer);
    if (behaviour.contains("merge")) answer.merge_patch(behaviour["merge"]);
  }
  if (behaviour.value("inspect", false) && answer.is_object()) answer["inspect"] = inspection();

  if (behaviour.contains("holdStdout") && behaviour["holdStdout"] != false) startHolder(behaviour["holdStdout"]);

  if (behaviour.contains("stderr")) writeAll(2, behaviour["stderr"].get<std::string>());
  if (behaviour.contains("stderrBytes")) writeAll(2, std::string(behaviour["stderrBytes"].get<std::size_t>(), 'e'));

  std::string out = behaviour.contains("raw") ? behaviour["raw"].get<std::string>() : answer.dump();
  if (behaviour.contains("padTo")) {
    const std::size_t size = behaviour["padTo"].get<std::size_t>();
    if (out.size() < size) out.append(size - out.size(), ' ');
  }
  writeAll(1, out);

  if (behaviour.contains("signal")) {
    const int number = behaviour["signal"].get<int>();
    signal(number, SIG_DFL);
    raise(number);
  }
  const bool ok = answer.is_object() && answer.value("ok", Json()) == true;
  return behaviour.contains("exit") ? behaviour["exit"].get<int>() : (ok ? 0 : 1);
}

int main(int argc, char** argv) {
  try {
    return serve(argc, argv);
  } catch (const std::exception& error) {
    // A scenario member of the wrong kind, for instance.
    refuse(std::string("scenario error: ") + error.what(), 3);
  }
}
