#include "job_files.h"

#include "failure.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tavisk {
namespace {

using testing::TempDir;

using testing::failureOf;

// A private job directory inside a scratch directory, as the plug-in would make it.
class JobDirectory : public ::testing::Test {
 protected:
  JobDirectory() {
    mkdir(job().c_str(), 0700);
    chmod(job().c_str(), 0700);
  }
  std::string job() const { return scratch.file("job"); }
  std::string jobFile(const std::string& name) const { return job() + "/" + name; }

  TempDir scratch;
};

TEST_F(JobDirectory, AcceptsOnlyAnOwnedDirectoryWithMode0700) {
  EXPECT_EQ(JobFiles(job()).root(), std::filesystem::canonical(job()).string());
  for (const mode_t mode : {0750, 0701, 0600, 0777, 0500}) {
    chmod(job().c_str(), mode);
    EXPECT_EQ(failureOf([&] { JobFiles files(job()); }), "Task directory must be private and owned") << mode;
  }
  chmod(job().c_str(), 0700);
  ASSERT_EQ(chown(job().c_str(), 65534, 65534), 0);  // the tests run as root
  EXPECT_EQ(failureOf([&] { JobFiles files(job()); }), "Task directory must be private and owned");
}

TEST_F(JobDirectory, RefusesAFinalLinkAndFilesButFollowsLinkedParents) {
  symlink(job().c_str(), scratch.file("link").c_str());
  // Trailing separators and dot components would make the link be followed; they change nothing.
  for (const char* tail : {"", "/", "//", "/.", "/./", "/./."}) {
    EXPECT_EQ(failureOf([&] { JobFiles files(scratch.file("link") + tail); }),
              "Task directory must be private and owned")
        << tail;
    EXPECT_EQ(JobFiles(job() + tail).root(), std::filesystem::canonical(job()).string()) << tail;
  }

  symlink(scratch.path().c_str(), scratch.file("parent-link").c_str());
  EXPECT_EQ(JobFiles(scratch.file("parent-link") + "/job").root(), std::filesystem::canonical(job()).string());

  testing::writeText(scratch.file("plain"), "{}", 0700);
  EXPECT_EQ(failureOf([&] { JobFiles files(scratch.file("plain")); }), "Task directory must be private and owned");
  EXPECT_EQ(failureOf([&] { JobFiles files(scratch.file("absent")); }), "Path cannot be resolved");
}

TEST_F(JobDirectory, ReadRefusesHostileNamesAndFiles) {
  const JobFiles files(job());
  for (const char* name : {"a/b.json", "..", "x..json", "../job/task.json"}) {
    EXPECT_EQ(failureOf([&] { files.read(name); }), "Invalid file name") << name;
  }
  EXPECT_EQ(failureOf([&] { files.read("absent.json"); }), "Cannot open task input");

  testing::writeText(scratch.file("outside.json"), "{}");
  symlink(scratch.file("outside.json").c_str(), jobFile("link.json").c_str());
  EXPECT_EQ(failureOf([&] { files.read("link.json"); }), "Cannot open task input");

  mkdir(jobFile("dir.json").c_str(), 0700);
  EXPECT_EQ(failureOf([&] { files.read("dir.json"); }), "Task input invalid or oversized");

  testing::writeText(jobFile("foreign.json"), "{}");
  ASSERT_EQ(chown(jobFile("foreign.json").c_str(), 65534, 65534), 0);
  EXPECT_EQ(failureOf([&] { files.read("foreign.json"); }), "Task input invalid or oversized");

  // A FIFO must neither hang the open nor be read.
  mkfifo(jobFile("fifo.json").c_str(), 0600);
  EXPECT_EQ(failureOf([&] { files.read("fifo.json"); }), "Task input invalid or oversized");
}

TEST_F(JobDirectory, ReadIsBoundedByTheLimitAndParsesStrictly) {
  const JobFiles files(job());
  const auto padded = [](std::size_t size) {
    std::string text = "{}";
    text.append(size - text.size(), ' ');
    return text;
  };
  testing::writeText(jobFile("exact.json"), padded(inputLimit));
  EXPECT_TRUE(files.read("exact.json").is_object());
  testing::writeText(jobFile("over.json"), padded(inputLimit + 1));
  EXPECT_EQ(failureOf([&] { files.read("over.json"); }), "Task input invalid or oversized");
  testing::writeText(jobFile("small.json"), padded(1025));
  EXPECT_EQ(failureOf([&] { files.read("small.json", 1024); }), "Task input invalid or oversized");

  testing::writeText(jobFile("empty.json"), "");
  EXPECT_THROW(files.read("empty.json"), Json::parse_error);
  testing::writeText(jobFile("garbage.json"), "{\"ok\":");
  EXPECT_THROW(files.read("garbage.json"), Json::parse_error);
  testing::writeText(jobFile("nul.json"), std::string("{\"request\":\"r\"}\0{}", 18));
  EXPECT_THROW(files.read("nul.json"), Json::parse_error);
}

// A file that grows after it was measured is caught while it is read; a pipe stands in for it.
TEST(ReadLimited, FailsAsSoonAsMoreThanTheLimitArrives) {
  for (const std::size_t size : {std::size_t{0}, std::size_t{100}, std::size_t{20000}, std::size_t{20001}}) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::thread writer([&] {
      const std::string bytes(size, 'x');
      (void)::write(ends[1], bytes.data(), bytes.size());
      close(ends[1]);
    });
    const std::string message = failureOf([&] { EXPECT_EQ(readLimited(ends[0], 20000).size(), size); });
    writer.join();
    close(ends[0]);
    EXPECT_EQ(message, size > 20000 ? "Input grew beyond limit" : "no failure") << size;
  }
  EXPECT_EQ(failureOf([] { readLimited(-1, 10); }), "Input read failed");
}

TEST_F(JobDirectory, ReadLeavesNoDescriptorOpen) {
  const JobFiles files(job());
  testing::writeText(jobFile("good.json"), R"({"kind":"snapshot"})");
  testing::writeText(jobFile("bad.json"), "nope");
  mkfifo(jobFile("fifo.json").c_str(), 0600);
  const std::set<int> before = testing::openDescriptors();
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(files.read("good.json")["kind"], "snapshot");
    EXPECT_ANY_THROW(files.read("bad.json"));
    EXPECT_ANY_THROW(files.read("fifo.json"));
    EXPECT_ANY_THROW(files.read("absent.json"));
  }
  EXPECT_EQ(testing::openDescriptors(), before);
}

TEST_F(JobDirectory, WritePublishesCompactSortedPrivateFiles) {
  const JobFiles files(job());
  files.write("result.json", Json{{"request", "r"}, {"ok", true}, {"message", "a/b"}});
  EXPECT_EQ(testing::readText(jobFile("result.json")), R"({"message":"a\/b","ok":true,"request":"r"})");
  struct stat status {};
  ASSERT_EQ(stat(jobFile("result.json").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);

  files.write("result.json", Json{{"ok", false}});
  EXPECT_EQ(testing::readText(jobFile("result.json")), R"({"ok":false})");
  EXPECT_EQ(testing::directoryNames(job()), std::set<std::string>{"result.json"});
}

TEST_F(JobDirectory, WriteAtTheLimitPassesAndOneByteMoreKeepsTheEarlierFile) {
  const JobFiles files(job());
  files.write("out.json", Json{{"v", "first"}});
  // {"v":"xxx"} is 8 bytes plus the string.
  EXPECT_NO_THROW(files.write("out.json", Json{{"v", std::string(92, 'x')}}, 100));
  EXPECT_EQ(failureOf([&] { files.write("out.json", Json{{"v", std::string(93, 'x')}}, 100); }),
            "Output exceeds limit");
  EXPECT_EQ(testing::readText(jobFile("out.json")).size(), 100u);
  EXPECT_EQ(testing::directoryNames(job()), std::set<std::string>{"out.json"});
}

TEST_F(JobDirectory, FailedWritesLeaveNoTemporaryFile) {
  const JobFiles files(job());
  EXPECT_EQ(failureOf([&] { files.write("a/b.json", Json::object()); }), "Invalid output name");
  EXPECT_EQ(failureOf([&] { files.write("..json", Json::object()); }), "Invalid output name");
  EXPECT_THROW(files.write("bad.json", Json(std::string("\xff"))), Json::type_error);
  // A directory in the way makes the rename fail after the temporary file was written.
  mkdir(jobFile("taken.json").c_str(), 0700);
  EXPECT_EQ(failureOf([&] { files.write("taken.json", Json::object()); }), "Output publish failed");
  EXPECT_EQ(testing::directoryNames(job()), std::set<std::string>{"taken.json"});

  chmod(job().c_str(), 0500);
  if (access(job().c_str(), W_OK) != 0) {  // root writes anyway; then this case says nothing
    EXPECT_EQ(failureOf([&] { files.write("x.json", Json::object()); }), "Cannot create output");
  }
  chmod(job().c_str(), 0700);
}

TEST_F(JobDirectory, WaitFileReturnsAtOnceTimesOutAndHonoursTheStopFlag) {
  const JobFiles files(job());
  testing::writeText(jobFile("begin.json"), "{}");
  // Ten waits for a file that is already there take less than ten polling pauses would.
  double start = monotonic();
  for (int i = 0; i < 10; ++i) waitFile(files, "begin.json", 5);
  EXPECT_LT(monotonic() - start, 0.2);

  start = monotonic();
  EXPECT_EQ(failureOf([&] { waitFile(files, "click.json", 0.1); }), "Timed out waiting for click.json");
  const double waited = monotonic() - start;
  EXPECT_GE(waited, 0.1);
  EXPECT_LT(waited, 2.0);

  stopped.store(1);
  EXPECT_EQ(failureOf([&] { waitFile(files, "begin.json", 5); }), "Cancelled");
  EXPECT_EQ(failureOf([&] { waitFile(files, "click.json", 5); }), "Cancelled");
  stopped.store(0);
}

TEST_F(JobDirectory, WaitFileTakesAFileThatArrivesLater) {
  const JobFiles files(job());
  std::thread plugin([&] {
    usleep(100000);
    testing::writeText(jobFile("click.json"), "{}");
  });
  EXPECT_NO_THROW(waitFile(files, "click.json", 30));
  plugin.join();
  EXPECT_TRUE(files.exists("click.json"));
  EXPECT_FALSE(files.exists("begin.json"));
}

// The directory accepted is the one used to the end: renamed mid-run, with a link to another
// private directory put at its old path, nothing is read or written through the link.
TEST_F(JobDirectory, EveryOperationKeepsToTheAcceptedDirectoryWhenItsPathIsSwapped) {
  const JobFiles files(job());
  testing::writeText(jobFile("task.json"), R"({"kind":"accepted"})");
  const std::string moved = scratch.file("moved");
  const std::string decoy = scratch.file("decoy");
  ASSERT_EQ(rename(job().c_str(), moved.c_str()), 0);
  ASSERT_EQ(mkdir(decoy.c_str(), 0700), 0);
  testing::writeText(decoy + "/task.json", R"({"kind":"decoy"})");
  testing::writeText(decoy + "/click.json", "{}");
  ASSERT_EQ(symlink(decoy.c_str(), job().c_str()), 0);

  EXPECT_EQ(files.read("task.json")["kind"], "accepted");
  EXPECT_FALSE(files.exists("click.json"));
  EXPECT_EQ(failureOf([&] { waitFile(files, "click.json", 0.1); }), "Timed out waiting for click.json");
  files.write("result.json", Json{{"ok", true}});
  EXPECT_EQ(testing::readText(moved + "/result.json"), R"({"ok":true})");
  mkdir((moved + "/taken.json").c_str(), 0700);
  EXPECT_EQ(failureOf([&] { files.write("taken.json", Json::object()); }), "Output publish failed");
  // What another process is handed (the plan file for the CLI) is where the directory is now.
  EXPECT_EQ(files.path("workflow.json"), std::filesystem::canonical(moved).string() + "/workflow.json");

  // The wait is woken by a file in the accepted directory.
  std::thread plugin([&] {
    usleep(100000);
    testing::writeText(moved + "/click.json", "{}");
  });
  EXPECT_NO_THROW(waitFile(files, "click.json", 30));
  plugin.join();
  EXPECT_EQ(testing::directoryNames(moved), (std::set<std::string>{"task.json", "result.json", "taken.json", "click.json"}));
  EXPECT_EQ(testing::directoryNames(decoy), (std::set<std::string>{"task.json", "click.json"}));
}

// The flags of an open descriptor of this process, from /proc/self/fdinfo.
unsigned long descriptorFlags(int fd) {
  const std::string info = testing::readText("/proc/self/fdinfo/" + std::to_string(fd));
  const std::size_t at = info.find("flags:");
  return at == std::string::npos ? 0 : std::stoul(info.substr(at + 6), nullptr, 8);
}

// One watch serves every wait of the run, so that no close of it (which waits for a kernel grace
// period) lies between a file appearing and the worker acting on it; it goes with the job files.
TEST_F(JobDirectory, WaitFileKeepsOneCloseOnExecWatchForTheRunAndReleasesItWithTheDirectory) {
  std::optional<JobFiles> files(job());
  const std::set<int> before = testing::openDescriptors();  // the directory's own handle among them
  std::map<int, unsigned long> during;  // descriptor -> flags, taken while the wait runs
  // The plug-in's way of publishing: a complete temporary file renamed into place.
  std::thread plugin([&] {
    usleep(150000);
    for (const int fd : testing::openDescriptors()) {
      if (before.count(fd) == 0) during[fd] = descriptorFlags(fd);
    }
    testing::writeText(jobFile(".partial"), "{}");
    rename(jobFile(".partial").c_str(), jobFile("click.json").c_str());
  });
  EXPECT_NO_THROW(waitFile(*files, "click.json", 30));
  plugin.join();
  // Entries whose flags could not be read are the listing's own directory handle, gone by then.
  std::set<int> watches;
  for (const auto& [fd, flags] : during) {
    if (flags == 0) continue;
    watches.insert(fd);
    EXPECT_NE(flags & O_CLOEXEC, 0u) << "descriptor " << fd;
  }
  EXPECT_EQ(watches.size(), 1u) << "the wait holds one directory watch";
  std::set<int> kept = before;
  kept.insert(watches.begin(), watches.end());
  EXPECT_EQ(testing::openDescriptors(), kept);

  // Later waits, whichever way they end and from whichever copy, use the same watch.
  const JobFiles copy = *files;
  EXPECT_EQ(failureOf([&] { waitFile(copy, "begin.json", 0.1); }), "Timed out waiting for begin.json");
  EXPECT_EQ(testing::openDescriptors(), kept);
  // A stop request in the middle of a long wait ends it at the next wake-up.
  std::thread signal([] {
    usleep(100000);
    stopped.store(1);
  });
  const double start = monotonic();
  EXPECT_EQ(failureOf([&] { waitFile(*files, "begin.json", 30); }), "Cancelled");
  EXPECT_LT(monotonic() - start, 5.0);
  signal.join();
  stopped.store(0);
  EXPECT_EQ(testing::openDescriptors(), kept);

  files.reset();
  EXPECT_EQ(testing::openDescriptors(), kept) << "a copy still holds the watch";
}

TEST_F(JobDirectory, TheWatchIsReleasedWithTheLastCopy) {
  const std::set<int> before = testing::openDescriptors();
  {
    const JobFiles files(job());
    testing::writeText(jobFile("begin.json"), "{}");
    waitFile(files, "begin.json", 5);
    EXPECT_NE(testing::openDescriptors(), before);
  }
  EXPECT_EQ(testing::openDescriptors(), before);
}

}  // namespace
}  // namespace tavisk
