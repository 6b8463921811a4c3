/*
 * Drives inotify watches on folders, on a single file and on an open directory. A typical test
 * adds a watch, changes the file system and compares what events() collects with an exact, ordered
 * list of watch id, change and name. Collecting also empties the queue, so each expectation covers
 * the changes made since the previous one. Other tests cover discarding queued events and paths
 * that cannot be watched.
 */
#include "base/directory_watch.h"

#include "base/descriptor.h"
#include "base/system_error.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace base {
namespace {

// Changes to the folder's entries alone: rewriting a file that already exists matches none of
// them.
constexpr Change kEntries = Change::Created | Change::Deleted | Change::MovedIn | Change::MovedOut;

// Compared by value, so that one EXPECT_EQ checks count, order and content of a whole batch.
struct Seen {
  int watch;
  Change changes;
  std::string name;
  bool operator==(const Seen&) const = default;
};

// Lets a failed expectation print the events; changes appear as their numeric bits.
std::ostream& operator<<(std::ostream& out, const Seen& seen) {
  return out << "{" << seen.watch << ", " << static_cast<std::uint32_t>(seen.changes) << ", " << seen.name << "}";
}

// The events that arrive within a second, once the first is there.
std::vector<Seen> events(DirectoryWatch& watch) {
  pollfd ready{watch.descriptor(), POLLIN, 0};
  // The wait bounds a missing event to one second, and an empty list then stands for "nothing
  // reported". Changes are made before the call on the same thread, so their events are already
  // queued and one read collects them together.
  if (::poll(&ready, 1, 1000) != 1) return {};
  std::vector<Seen> seen;
  for (const WatchEvent& event : watch.read()) seen.push_back({event.watch, event.changes, event.name});
  return seen;
}

class Watch : public testing::NoDescriptorLeft {
 protected:
  std::string folder() const { return scratch_.file("folder"); }
  std::string in(const std::string& name) const { return folder() + "/" + name; }
  void SetUp() override {
    // This override hides the base fixture's SetUp, which therefore has to be called here.
    NoDescriptorLeft::SetUp();
    ASSERT_EQ(::mkdir(folder().c_str(), 0700), 0);
  }

  testing::Scratch scratch_;
};

TEST_F(Watch, SeesEntriesCreatedRenamedAndRemoved) {
  DirectoryWatch watch;
  const int id = watch.add(folder(), kEntries, WatchTarget::DirectoryOnly);
  testing::writeText(in("a"), "1");
  EXPECT_EQ(events(watch), (std::vector<Seen>{{id, Change::Created, "a"}}));
  ASSERT_EQ(std::rename(in("a").c_str(), in("b").c_str()), 0);
  // One rename inside the watched folder gives two events, the old name before the new.
  EXPECT_EQ(events(watch), (std::vector<Seen>{{id, Change::MovedOut, "a"}, {id, Change::MovedIn, "b"}}));
  ASSERT_EQ(::unlink(in("b").c_str()), 0);
  EXPECT_EQ(events(watch), (std::vector<Seen>{{id, Change::Deleted, "b"}}));
  // Changes not asked for are not reported.
  testing::writeText(in("c"), "1");
  // Takes the Created event of "c" off the queue, so that the rewrite below is judged alone.
  ASSERT_EQ(events(watch).size(), 1u);
  testing::writeText(in("c"), "2");
  EXPECT_EQ(events(watch), std::vector<Seen>{});
}

TEST_F(Watch, AFileIsWatchedItselfUntilItGoes) {
  testing::writeText(in("file"), "1");
  DirectoryWatch watch;
  // With the file itself watched there is no entry to name, so its events carry an empty name.
  const int id = watch.add(in("file"), Change::Closed | Change::SelfDeleted);
  testing::writeText(in("file"), "2");
  EXPECT_EQ(events(watch), (std::vector<Seen>{{id, Change::Closed, ""}}));
  ASSERT_EQ(::unlink(in("file").c_str()), 0);
  // The last link gone: the watch reports it and ends.
  EXPECT_EQ(events(watch), (std::vector<Seen>{{id, Change::SelfDeleted, ""}, {id, Change::Ended, ""}}));
}

// A folder that goes ends its watch; one made again under the name is watched afresh.
TEST_F(Watch, AWatchedFolderRemovedAndMadeAgainIsWatchedAfresh) {
  DirectoryWatch watch;
  // SelfDeleted has to be asked for; Ended arrives without being in the mask.
  const int first = watch.add(folder(), kEntries | Change::SelfDeleted, WatchTarget::DirectoryOnly);
  ASSERT_EQ(::rmdir(folder().c_str()), 0);
  EXPECT_EQ(events(watch), (std::vector<Seen>{{first, Change::SelfDeleted, ""}, {first, Change::Ended, ""}}));
  watch.remove(first);  // already ended: no fault

  ASSERT_EQ(::mkdir(folder().c_str(), 0700), 0);
  // A watch belongs to the directory it was added to, not to the path, so the new folder needs its
  // own.
  const int second = watch.add(folder(), kEntries, WatchTarget::DirectoryOnly);
  testing::writeText(in("x"), "1");
  EXPECT_EQ(events(watch), (std::vector<Seen>{{second, Change::Created, "x"}}));
  // Removing a live watch queues a final Ended, which is still to be read.
  watch.remove(second);
  EXPECT_EQ(events(watch), (std::vector<Seen>{{second, Change::Ended, ""}}));
}

// An open directory is watched itself: moved away, it is still the one watched, and whatever takes
// its old path is not.
TEST_F(Watch, AnOpenDirectoryIsFollowedWhereverItIsMoved) {
  const Descriptor directory = openDirectory(folder());
  DirectoryWatch watch;
  const int id = watch.add(directory.get(), Change::Created);
  const std::string moved = scratch_.file("moved");
  ASSERT_EQ(std::rename(folder().c_str(), moved.c_str()), 0);
  ASSERT_EQ(::mkdir(folder().c_str(), 0700), 0);
  // Written first, through the old path: were the new folder watched, "elsewhere" would come ahead
  // of "here" in the list.
  testing::writeText(in("elsewhere"), "1");
  testing::writeText(moved + "/here", "1");
  EXPECT_EQ(events(watch), (std::vector<Seen>{{id, Change::Created, "here"}}));
}

TEST_F(Watch, DrainForgetsWhatWaits) {
  DirectoryWatch watch;
  watch.add(folder(), kEntries);
  EXPECT_FALSE(watch.drain());
  // Each new file queues a Created event, so one drain has a hundred to discard.
  for (int i = 0; i < 100; ++i) testing::writeText(in(std::to_string(i)), "1");
  EXPECT_TRUE(watch.drain());
  pollfd ready{watch.descriptor(), POLLIN, 0};
  EXPECT_EQ(::poll(&ready, 1, 0), 0);
  // With nothing queued, read returns an empty result and does not block.
  EXPECT_TRUE(watch.read().empty());
}

TEST_F(Watch, APathThatCannotBeWatchedNamesTheCall) {
  testing::writeText(in("file"), "1");
  DirectoryWatch watch;
  // The second path exists, so its failure comes from the DirectoryOnly target and not from the
  // lookup.
  const struct {
    std::string path;
    WatchTarget target;
    int number;
  } cases[] = {
      {in("absent"), WatchTarget::Anything, ENOENT},
      {in("file"), WatchTarget::DirectoryOnly, ENOTDIR},
  };
  for (const auto& c : cases) {
    try {
      watch.add(c.path, kEntries, c.target);
      ADD_FAILURE() << c.path;
    } catch (const SystemError& error) {
      EXPECT_STREQ(error.call(), "inotify_add_watch");
      EXPECT_EQ(error.number(), c.number) << c.path;
    }
  }
}

}  // namespace
}  // namespace base
