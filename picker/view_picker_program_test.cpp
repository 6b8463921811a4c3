// The view-picker program's command line, run as the plug-in runs it.
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/child_process.h"
#include "base/system_error.h"
#include "command_line.h"
#include "picker_test_support.h"

namespace picker::testing {
namespace {

// Starts the built program as a child process and checks what its caller can see: exit status,
// standard output and standard error. The program tests go through run(), which returns the three
// together; a status of -1 means the program did not start or did not exit normally, so it matches
// no expected code. Status 2 without output stands for a refused command line or configuration, a
// missing display for a different failure with a message. The last test calls the parser directly,
// without a process.
struct ProgramRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the program with the arguments; standard output and error go to files so that neither
// pipe can fill up while we wait.
ProgramRun run(std::vector<std::string> args) {
  TempDir dir;
  std::string outPath = dir.path() + "/out";
  std::string errPath = dir.path() + "/err";
  // The program's own path takes the place of argv[0], so callers pass only what follows it.
  args.insert(args.begin(), VIEW_PICKER);
  base::SpawnOptions options;
  options.arguments = std::move(args);
  options.output = base::Stream::file(outPath, base::FileMode::Truncate);
  options.error = base::Stream::file(errPath, base::FileMode::Truncate);
  ProgramRun result;
  try {
    base::ChildProcess program(options);
    const base::ExitStatus status = program.wait();
    result.status = status.exited() ? status.code() : -1;
  } catch (const base::SystemError&) {
    // The empty texts returned here look like a silent run; only the status of -1 tells them
    // apart, so silence has to be checked together with the status.
    return result;
  }
  result.out = readBoundedFile(outPath).value_or("");
  result.err = readBoundedFile(errPath).value_or("");
  return result;
}

TEST(ViewPickerProgram, WrongCommandLinesExitTwoSilently) {
  // Too few arguments, too many, an unknown flag, a wrong letter case and a single dash.
  const std::vector<std::vector<std::string>> cases = {
      {"--config"}, {"--help"}, {"--permissions", "x"}, {"--permission-status", "x"}, {"--config", "a", "b"},
      {"--Config", "a"}, {"-permissions"}};
  for (const auto& args : cases) {
    ProgramRun r = run(args);
    EXPECT_EQ(r.status, 2) << args[0];
    EXPECT_EQ(r.out, "") << args[0];
    EXPECT_EQ(r.err, "") << args[0];
  }
}

TEST(ViewPickerProgram, UnusableConfigurationExitsTwoSilently) {
  TempDir dir;
  std::string path = dir.path() + "/config.json";
  const std::string cases[] = {
      "[1,2]",
      R"({"nonce":"n","ownerPath":"/d5","control":"/c","hostPid":0})",
      R"({"nonce":"n","ownerPath":"/d5","control":"/c","hostPid":-3})",
      R"({"nonce":"n","ownerPath":"/d5","control":"/c"})",
      "",
  };
  for (const std::string& text : cases) {
    writeFile(path, text);
    ProgramRun r = run({"--config", path});
    EXPECT_EQ(r.status, 2) << text;
    EXPECT_EQ(r.out + r.err, "") << text;
  }
  EXPECT_EQ(run({"--config", dir.path() + "/missing.json"}).status, 2);
  // A directory exists but holds no text to read, unlike the missing file before it.
  EXPECT_EQ(run({"--config", dir.path()}).status, 2);
}

TEST(ViewPickerProgram, UsableConfigurationWithoutADisplayEndsWithAMessage) {
  // Whatever display the test runs under, the picker here has none to open.
  ::unsetenv("DISPLAY");
  // DISPLAY is not put back, so tests that run later in this process go without it too.
  TempDir dir;
  std::string path = dir.path() + "/config.json";
  writeFile(path, R"({"nonce":"n","ownerPath":"/d5","control":"/c","hostPid":"42"})");
  ProgramRun r = run({"--config", path});
  EXPECT_NE(r.status, 0);
  // A 2 would mean the configuration was refused before the display mattered.
  EXPECT_NE(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("X11"), std::string::npos);
  for (const std::vector<std::string>& guide : {std::vector<std::string>{}, std::vector<std::string>{"--permissions"}}) {
    ProgramRun g = run(guide);
    EXPECT_EQ(g.status, r.status);
    EXPECT_NE(g.err.find("permission guide"), std::string::npos);
  }
}

TEST(ViewPickerProgram, PermissionStatusPrintsOneLine) {
  ProgramRun r = run({"--permission-status"});
  ASSERT_EQ(r.status, 0);
  // Stops the test here, since back() on an empty string is undefined.
  ASSERT_FALSE(r.out.empty());
  EXPECT_EQ(r.out.back(), '\n');
  // The first newline must also be the last character: in "{}\n", of size 3, it is found at 2.
  EXPECT_EQ(r.out.find('\n'), r.out.size() - 1);
  Json line = Json::parse(r.out);
  EXPECT_EQ(line["schema"], 1);
  EXPECT_TRUE(line["accessibility"] == 0 || line["accessibility"] == 1);
  // The comparison above would also accept 1.0.
  EXPECT_TRUE(line["accessibility"].is_number_integer());
  EXPECT_EQ(line["eventMonitorStarted"], false);
  EXPECT_EQ(line["modelAccess"], false);
  std::string executable = line["executablePath"];
  // Canonical paths make two spellings of the same file compare equal.
  EXPECT_EQ(std::filesystem::canonical(executable), std::filesystem::canonical(VIEW_PICKER));
  EXPECT_EQ(line["applicationPath"], std::filesystem::path(executable).parent_path().string());
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(line["applicationPath"].get<std::string>()) / "resources" / "eyedropper.svg"));
  EXPECT_FALSE(line.contains("kind"));
  EXPECT_FALSE(line.contains("nonce"));
  EXPECT_FALSE(line.contains("uptime"));
  // The six are the keys checked by value above, so an added key fails even if no line names it.
  EXPECT_EQ(line.size(), 6u);
}

TEST(CommandLine, TheCountDecidesFirst) {
  const char* none[] = {"view-picker"};
  EXPECT_EQ(parseCommandLine(1, none).mode, LaunchMode::Guide);
  const char* config[] = {"view-picker", "--config", "/tmp/c.json"};
  CommandLine parsed = parseCommandLine(3, config);
  EXPECT_EQ(parsed.mode, LaunchMode::Picker);
  EXPECT_EQ(parsed.configPath, "/tmp/c.json");
  // The path is still in the array, but a count of 2 puts it out of bounds for the parser.
  EXPECT_EQ(parseCommandLine(2, config).mode, LaunchMode::Invalid);
}

}  // namespace
}  // namespace picker::testing
