/*
 * Runs a host program as a child driven by text lines, and builds the desktop each test case needs
 * around it. HostProcess reads JSON events until the host is ready, then pairs each command with
 * the next line read, so an answer left unread would be taken for the following command's.
 * HostDesktop starts the server before the probe that connects to it, and drops them in reverse.
 */
#include "host_desktop.h"

#include <unistd.h>

#include <filesystem>

namespace panel_tests {

HostProcess::HostProcess(const std::string& display, const std::string& log, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {kHostProgram};
  argv.insert(argv.end(), args.begin(), args.end());
  child_ = std::make_unique<Child>(Child::Options{argv, {{"DISPLAY", display}}, true, true, log, {}});
  while (std::optional<std::string> line = child_->readLine(kSettle)) {
    // With exceptions off, a line that is not JSON yields a discarded value, which is no object
    // and so is skipped like an unrelated event.
    json event = json::parse(*line, nullptr, false);
    const std::string what = event.is_object() ? event.value("event", "") : "";
    // The pid stays 0 here, as it does when the lines run out, so ready() is false.
    if (what == "load_failed") return;
    if (what != "ready") continue;
    for (const json& window : event["windows"]) windows_[window["name"]] = window["xid"].get<unsigned long>();
    pid_ = event["pid"].get<int>();
    return;
  }
}

unsigned long HostProcess::window(const std::string& name) const {
  auto it = windows_.find(name);
  return it != windows_.end() ? it->second : 0;
}

json HostProcess::ask(const std::string& command) {
  if (!child_->writeLine(command)) return json::object();
  std::optional<std::string> line = child_->readLine(kSettle);
  if (!line) {
    ADD_FAILURE() << kHostProgram << " did not answer \"" << command << "\"";
    return json::object();
  }
  return json::parse(*line);
}

json HostProcess::result(const std::string& command) {
  json answer = ask(command);
  // The default of false makes the empty object from an unanswered ask() fail here as well.
  EXPECT_TRUE(answer.value("ok", false)) << command << " -> " << answer.dump();
  return answer.value("result", json());
}

void HostDesktop::SetUp() {
  std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  for (char& c : name) {
    // A parameterised test's name holds a slash, which would split the folder name: "Case/0"
    // becomes "Case_0".
    if (c == '/') c = '_';
  }
  scratch_ = std::filesystem::temp_directory_path() / ("host-desktop-" + name + "-" + std::to_string(getpid()));
  std::filesystem::create_directories(scratch_);
  std::filesystem::create_directories(ARTIFACT_DIR);
#if HOST_APPKIT
  gnustep_ = std::make_unique<tavisk::testing::GnustepSession>();
  ASSERT_TRUE(gnustep_->ok()) << "no GNUstep session in " << gnustep_->folder();
#endif
  server_ = std::make_unique<XServer>(GetParam(), scratch_);
  // A failed assertion skips the rest of the setup, but TearDown still runs, where resetting an
  // empty pointer does nothing.
  ASSERT_TRUE(server_->ok()) << "no X server (Xvfb, openbox) could be started";
  probe_ = std::make_unique<X11Probe>(server_->display(), tavisk::testing::XErrors::Ignored);
  ASSERT_TRUE(probe_->ok());
}

void HostDesktop::TearDown() {
  probe_.reset();
  server_.reset();
  // A failed case keeps its logs, which its failures point at.
  if (!HasFailure()) std::filesystem::remove_all(scratch_);
}

void HostDesktop::click(int x, int y) {
  Child user(Child::Options{{"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"}, env(), false,
                            false, "", {}});
  // A zero exit means xdotool has sent the click, not that the desktop has reacted, so callers
  // wait for the effect.
  ASSERT_EQ(user.wait(kSettle), 0);
}

void HostDesktop::screenshot(const std::string& name) {
  const std::string path = std::string(ARTIFACT_DIR) + "/" + name + "-" + wmName(GetParam()) + ".png";
  EXPECT_TRUE(probe_->screenshot(path)) << path;
}

}  // namespace panel_tests
