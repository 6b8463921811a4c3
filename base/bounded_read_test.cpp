#include "base/bounded_read.h"

#include "base/descriptor.h"
#include "base/pipe.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace base {
namespace {

constexpr std::size_t kLimit = 64;

struct Outcome {
  std::string text;
  std::optional<ReadFault> fault;
  std::string call;
  int number = 0;
  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  return out << "{" << o.text << ", " << (o.fault ? static_cast<int>(*o.fault) : -1) << ", " << o.call << ", "
             << o.number << "}";
}

template <typename Read>
Outcome outcomeOf(Read read) {
  try {
    return Outcome{read(), std::nullopt, "", 0};
  } catch (const ReadError& error) {
    return Outcome{"", error.fault(), error.call(), error.number()};
  }
}

Outcome refused(ReadFault fault, const char* call, int number) { return Outcome{"", fault, call, number}; }
Outcome contents(std::string text) { return Outcome{std::move(text), std::nullopt, "", 0}; }

class BoundedRead : public testing::NoDescriptorLeft {
 protected:
  std::string file(const std::string& name) const { return scratch_.file(name); }
  testing::Scratch scratch_;
};

// One fault per row; the limit's boundary as a pair.
TEST_F(BoundedRead, ReadsRegularFilesUpToTheLimitAndRefusesTheRest) {
  testing::writeText(file("exact"), std::string(kLimit, 'x'));
  testing::writeText(file("over"), std::string(kLimit + 1, 'x'));
  testing::writeText(file("empty"), "");
  ASSERT_EQ(::mkdir(file("folder").c_str(), 0700), 0);
  // A FIFO with no writer would hold a blocking open for ever.
  ASSERT_EQ(::mkfifo(file("fifo").c_str(), 0600), 0);
  ASSERT_EQ(::symlink(file("exact").c_str(), file("link").c_str()), 0);
  testing::writeText(file("foreign"), "{}");
  ASSERT_EQ(::chown(file("foreign").c_str(), 65534, 65534), 0);  // the tests run as root

  const ReadRules plain{kLimit, FinalLink::Follow, Owner::Anyone};
  const ReadRules strict{kLimit, FinalLink::Refuse, Owner::CurrentUser};
  const struct {
    const char* name;
    ReadRules rules;
    Outcome expected;
  } cases[] = {
      {"exact", plain, contents(std::string(kLimit, 'x'))},
      {"over", plain, refused(ReadFault::Unsuitable, "fstat", EFBIG)},
      {"empty", strict, contents("")},
      {"folder", plain, refused(ReadFault::Unsuitable, "fstat", EISDIR)},
      {"fifo", plain, refused(ReadFault::Unsuitable, "fstat", EINVAL)},
      {"absent", plain, refused(ReadFault::Open, "open", ENOENT)},
      {"link", plain, contents(std::string(kLimit, 'x'))},
      {"link", strict, refused(ReadFault::Open, "open", ELOOP)},
      {"foreign", plain, contents("{}")},
      {"foreign", strict, refused(ReadFault::Unsuitable, "fstat", EPERM)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcomeOf([&] { return readRegularFile(file(c.name), c.rules); }), c.expected) << c.name;
  }
}

// Through an open directory, the file read is the one in that directory, wherever it now is.
TEST_F(BoundedRead, ReadsANameInTheOpenDirectoryWhereverItIsMoved) {
  ASSERT_EQ(::mkdir(file("job").c_str(), 0700), 0);
  testing::writeText(file("job/task.json"), "held");
  const Descriptor job = openDirectory(file("job"));
  ASSERT_EQ(std::rename(file("job").c_str(), file("moved").c_str()), 0);
  ASSERT_EQ(::mkdir(file("job").c_str(), 0700), 0);
  testing::writeText(file("job/task.json"), "planted");
  const ReadRules rules{kLimit, FinalLink::Refuse, Owner::CurrentUser};
  EXPECT_EQ(readRegularFile(job.get(), "task.json", rules), "held");
  EXPECT_EQ(outcomeOf([&] { return readRegularFile(job.get(), "absent.json", rules); }),
            refused(ReadFault::Open, "openat", ENOENT));
}

// A file that grows after it was measured is caught while it is read; a pipe stands in for it.
TEST_F(BoundedRead, ReadingStopsAsSoonAsMoreThanTheLimitArrives) {
  // Each size fits the pipe, so that the writer never waits for a reader that has given up.
  for (const std::size_t size : {std::size_t{0}, kLimit, kLimit + 1, std::size_t{20000}}) {
    Pipe pipe = openPipe();
    std::thread writer([&] {
      const std::string bytes(size, 'x');
      (void)::write(pipe.write.get(), bytes.data(), bytes.size());
      pipe.write.reset();
    });
    const Outcome outcome = outcomeOf([&] { return readToEnd(pipe.read.get(), kLimit); });
    writer.join();
    pipe.read.reset();
    EXPECT_EQ(outcome, size > kLimit ? refused(ReadFault::Grew, "read", EFBIG) : contents(std::string(size, 'x')))
        << size;
  }
  EXPECT_EQ(outcomeOf([] { return readToEnd(-1, kLimit); }), refused(ReadFault::Read, "read", EBADF));
}

}  // namespace
}  // namespace base
