/*
 * Tests the worker's launch by starting the real program with chosen arguments, and tests parsePid
 * directly. Launch::run gives back the exit status and the text of both output streams, while the
 * job directory shows which files were published. The first cases follow the order of the launch
 * checks: argument count, request id, directory, process id, Worker, mode. How far a run came
 * decides where its error must appear, on standard error or in result.json, and whether
 * diagnostics go with it. Later tests add broken input, a broken CLI and closed streams.
 */
#include "entry.h"

#include "failure.h"
#include "test_support.h"
#include "base/child_process.h"
#include "base/system_error.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace tavisk {
namespace {

using testing::TempDir;

using testing::kRequest;

enum class Streams { Open, Closed };

// Joins texts by appending (GCC 12 misreports chains of operator+ on strings).
template <typename... Parts>
std::string cat(const Parts&... parts) {
  std::string result;
  (result.append(parts), ...);
  return result;
}

struct Outcome {
  // Stays -1 when the program could not be started, which matches none of the statuses the tests
  // expect.
  int status = -1;
  std::string out;
  std::string err;
};

// Starts the real query-worker as a child of the test process, which so plays the launching SketchUp.
class Launch : public ::testing::Test {
 protected:
  void SetUp() override { mkdir(job().c_str(), 0700); }

  std::string job() const { return scratch.file("job"); }
  std::string sim() const { return std::filesystem::canonical(D5_SIM).string(); }
  std::string host() const { return std::to_string(getpid()); }
  std::set<std::string> jobNames() const { return testing::directoryNames(job()); }
  Json result() const { return Json::parse(testing::readText(job() + "/result.json")); }

  Outcome run(const std::vector<std::string>& arguments, Streams streams = Streams::Open) {
    base::SpawnOptions options;
    options.arguments = {QUERY_WORKER};
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    if (streams == Streams::Closed) {
      options.input = options.output = options.error = base::Stream::closed();
    } else {
      options.input = base::Stream::null();
      options.output = base::Stream::file(scratch.file("out"), base::FileMode::Truncate);
      options.error = base::Stream::file(scratch.file("err"), base::FileMode::Truncate);
    }
    Outcome outcome;
    try {
      base::ChildProcess worker(options);
      outcome.status = worker.wait().shellCode();
    } catch (const base::SystemError&) {
      return outcome;
    }
    outcome.out = testing::readText(scratch.file("out"));
    outcome.err = testing::readText(scratch.file("err"));
    return outcome;
  }

  TempDir scratch;
};

TEST_F(Launch, AWrongArgumentCountPrintsTheUsageAndExits2) {
  for (const auto& arguments : std::vector<std::vector<std::string>>{
           {}, {"check", sim(), job(), kRequest}, {"check", sim(), job(), kRequest, host(), "extra"}}) {
    const Outcome outcome = run(arguments);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err, "Expected mode, CLI, private directory, request ID, SketchUp PID\n");
    EXPECT_EQ(outcome.out, "");
  }
  // The count is tested before the directory is opened, so nothing may appear in it.
  EXPECT_TRUE(jobNames().empty());
}

TEST_F(Launch, ABadRequestIdIsRefusedOnStandardErrorOnly) {
  // In turn: upper-case digits, 31 digits, 33 digits, nothing, a trailing newline and a letter
  // beyond f. The newline case would pass a pattern match whose $ also accepts the place before a
  // final newline.
  for (const std::string& request :
       {std::string("0123456789ABCDEF0123456789abcdef"), kRequest.substr(1), cat(kRequest, "0"), std::string(),
        cat(kRequest, "\n"), std::string("g123456789abcdef0123456789abcdef")}) {
    const Outcome outcome = run({"check", sim(), job(), request, host()});
    EXPECT_EQ(outcome.status, 1) << request;
    EXPECT_EQ(outcome.err, "Invalid worker launch: Invalid request ID\n") << request;
  }
  EXPECT_TRUE(jobNames().empty());
}

TEST_F(Launch, ADirectoryThatIsNotPrivateIsRefusedOnStandardError) {
  chmod(job().c_str(), 0750);
  Outcome outcome = run({"check", sim(), job(), kRequest, host()});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, "Invalid worker launch: Task directory must be private and owned\n");
  EXPECT_TRUE(jobNames().empty());

  outcome = run({"check", sim(), scratch.file("absent"), kRequest, host()});
  EXPECT_EQ(outcome.err, "Invalid worker launch: Path cannot be resolved\n");
}

TEST_F(Launch, ABadSketchUpPidGivesAFailureDocumentWithoutDiagnostics) {
  // 2147483648 is one more than a 32-bit signed integer holds; the others break the form of an
  // optional sign followed by digits.
  for (const char* pid : {"12a", "", "+", " 12", "2147483648", "0x10", "1.0"}) {
    const Outcome outcome = run({"check", sim(), job(), kRequest, pid});
    EXPECT_EQ(outcome.status, 1) << pid;
    EXPECT_EQ(outcome.err, "") << pid;
    // Compared byte for byte: the keys come out sorted by name, and there are no timings or
    // diagnostics because no Worker exists yet.
    EXPECT_EQ(testing::readText(job() + "/result.json"),
              cat(R"({"message":"Invalid SketchUp PID","ok":false,"readOnly":true,"request":")", kRequest,
                  R"(","stage":"error"})"))
        << pid;
  }
  EXPECT_EQ(jobNames(), std::set<std::string>{"result.json"});
}

TEST_F(Launch, AWorkerThatCannotBeCreatedGivesAFailureDocumentWithoutDiagnostics) {
  // The negated process id is a valid number to parsePid, so it gets as far as the host comparison
  // and fails there. The name "d5-sim" is refused for not being a canonical path, the absent file
  // for not resolving at all.
  const struct {
    std::string cli;
    std::string pid;
    const char* message;
  } cases[] = {
      {sim(), "1", "Query host does not match launching SketchUp"},
      {sim(), cat("-", host()), "Query host does not match launching SketchUp"},
      {"d5-sim", host(), "CLI must be canonical executable"},
      {scratch.file("absent"), host(), "Path cannot be resolved"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run({"check", c.cli, job(), kRequest, c.pid}).status, 1);
    const Json document = result();
    EXPECT_EQ(document["message"], c.message);
    EXPECT_FALSE(document.contains("timings"));
    EXPECT_FALSE(document.contains("queryDiagnostics"));
  }
}

TEST_F(Launch, AnUnknownModeFailsOnceTheWorkerExists) {
  for (const char* mode : {"Check", "TASK", "snapshot", ""}) {
    // parsePid accepts the plus sign, so this host matches and the run gets as far as the mode.
    EXPECT_EQ(run({mode, sim(), job(), kRequest, cat("+", host())}).status, 1) << mode;
    const Json document = result();
    EXPECT_EQ(document["message"], "Unknown worker mode");
    EXPECT_EQ(document["ok"], false);
    EXPECT_EQ(document["stage"], "error");
    EXPECT_EQ(document["readOnly"], true);
    EXPECT_EQ(document["request"], kRequest);
    // An empty array rather than no key: the worker existed but made no query.
    EXPECT_EQ(document["timings"], Json::array());
  }
  EXPECT_EQ(jobNames(), std::set<std::string>{"result.json"});
}

// The task mode dispatches to the flows, and the finishing step completes their result.
TEST_F(Launch, TheTaskModeRunsTheFlowOfTaskJsonAndFinishesItsResult) {
  testing::writeText(job() + "/task.json", R"({"kind": "snapshot", "request": "0123456789abcdef0123456789abcdef"})");
  ASSERT_EQ(run({"task", sim(), job(), kRequest, host()}).status, 0) << testing::readText(scratch.file("err"));
  const Json document = result();
  std::set<std::string> keys;
  for (const auto& [key, value] : document.items()) keys.insert(key);
  // The exact set: the flow gives "ok" and "snapshot", and runWorker adds the other three.
  EXPECT_EQ(keys, (std::set<std::string>{"ok", "snapshot", "request", "timings", "queryDiagnostics"}));
  EXPECT_EQ(document["request"], kRequest);
  EXPECT_EQ(document["queryDiagnostics"]["outcome"], "success");
  EXPECT_EQ(document["queryDiagnostics"]["phase"], "readonly_snapshot");
  EXPECT_FALSE(std::filesystem::exists(job() + "/snapshot.json"));

  std::filesystem::remove(job() + "/task.json");
  // Removed so that the document read next can only come from the second run.
  std::filesystem::remove(job() + "/result.json");
  EXPECT_EQ(run({"task", sim(), job(), kRequest, host()}).status, 1);
  EXPECT_EQ(result()["message"], "Cannot open task input");
  EXPECT_EQ(result()["queryDiagnostics"]["outcome"], "rejected");
}

TEST_F(Launch, AnOversizedOperationsFileIsRefused) {
  std::string text = "[]";
  // Two brackets and 65535 spaces make 65537 bytes, one more than 64 KiB. The content is still a
  // valid empty list, which would bring another message if the size were not tested first.
  text.append(65536 - 1, ' ');
  testing::writeText(job() + "/operations.json", text);
  EXPECT_EQ(run({"check", sim(), job(), kRequest, host()}).status, 1);
  EXPECT_EQ(result()["message"], "Task input invalid or oversized");
}

// The parser's error quotes the token it read; a long broken answer must still give a failure
// document within the output limit, its message keeping the parser's text around a short excerpt.
TEST_F(Launch, ALongBrokenAnswerStillEndsInAFailureDocument) {
  const struct {
    const char* opening;
    std::size_t size;
  } cases[] = {{"\"", 1100000}, {"\"", 2097152}, {"1", 1100000}, {"[1,", 2097152}};
  for (const auto& c : cases) {
    // The script prints the opening and fills up with the digit 7 to the size of the case: for
    // "[1," and 2097152 that is 3 bytes and 2097149 sevens. It ignores its arguments, so the first
    // call already gets this answer.
    const std::string cli = std::filesystem::canonical(testing::writeScript(
        scratch, "broken-cli", cat("printf '", c.opening, "'; head -c ", std::to_string(c.size - std::strlen(c.opening)),
                                   " /dev/zero | tr '\\000' 7")));
    EXPECT_EQ(run({"check", cli, job(), kRequest, host()}).status, 1) << c.opening << c.size;
    const Json document = result();
    const std::string& message = document["message"].get_ref<const std::string&>();
    EXPECT_TRUE(message.starts_with("[json.exception.")) << message;
    EXPECT_LE(message.size(), kLibraryDescriptionLimit);
    EXPECT_EQ(document["queryDiagnostics"]["outcome"], "rejected");
    std::filesystem::remove(job() + "/result.json");
  }
}

TEST_F(Launch, ACliThatCannotBeStartedReportsTheSystemsErrorInTheDiagnostics) {
  // The file exists and is executable, so it passes the worker's check of the CLI; only starting
  // it fails, as the interpreter is missing, and the system reports ENOENT for that.
  testing::writeText(scratch.file("no-interpreter"), "#!/nonexistent/interpreter\n", 0700);
  const std::string cli = std::filesystem::canonical(scratch.file("no-interpreter")).string();
  EXPECT_EQ(run({"check", cli, job(), kRequest, host()}).status, 1);
  const Json document = result();
  EXPECT_EQ(document["message"], "CLI launch failed");
  EXPECT_EQ(document["queryDiagnostics"]["systemError"], ENOENT);
  EXPECT_EQ(document["queryDiagnostics"]["outcome"], "rejected");
}

TEST_F(Launch, AResultThatCannotBeWrittenStillExits1) {
  // A directory takes the place of the result file. The unknown mode "Check" fails first, then
  // writing its failure document fails too, and neither may change the status or leave a temporary
  // file.
  mkdir((job() + "/result.json").c_str(), 0700);
  const Outcome outcome = run({"Check", sim(), job(), kRequest, host()});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(jobNames(), std::set<std::string>{"result.json"});
}

TEST_F(Launch, AWorkerStartedWithClosedStandardStreamsStillReports) {
  // Files the worker opens may now receive the descriptors 0 to 2, and the report must arrive all
  // the same.
  EXPECT_EQ(run({"Check", sim(), job(), kRequest, host()}, Streams::Closed).status, 1);
  EXPECT_EQ(result()["message"], "Unknown worker mode");
  EXPECT_EQ(run({"check"}, Streams::Closed).status, 2);
}

TEST(ParsePid, DecimalThirtyTwoBitIntegersOnly) {
  EXPECT_EQ(parsePid("501"), 501);
  EXPECT_EQ(parsePid("+501"), 501);
  EXPECT_EQ(parsePid("-3"), -3);
  EXPECT_EQ(parsePid("007"), 7);
  EXPECT_EQ(parsePid("2147483647"), 2147483647);
  EXPECT_EQ(parsePid("-2147483648"), -2147483647 - 1);
  // Includes a digit outside ASCII, whose bytes all lie outside '0' to '9'.
  for (const char* bad : {"", "+", "-", "2147483648", "-2147483649", "99999999999999999999", "1 ", " 1", "1e3",
                          "٣", "+-1", "0x1"}) {
    EXPECT_FALSE(parsePid(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace tavisk
