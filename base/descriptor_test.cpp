/*
 * Checks when a descriptor is closed as its ownership moves, is released or is reset, and what a
 * failed open or fcntl reports. Raw numbers are saved beside the owning objects, so that the
 * kernel can be asked about a number after its owner has let go.
 */
#include "base/descriptor.h"

#include "base/pipe.h"
#include "base/system_error.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace base {
namespace {

bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }
// Meaningful for an open number: on a closed one fcntl answers -1, whose bits include FD_CLOEXEC.
bool closeOnExec(int fd) { return (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; }

class Descriptors : public testing::NoDescriptorLeft {};

TEST_F(Descriptors, OneOwnerClosesItOnce) {
  Pipe pipe = openPipe();
  const int read = pipe.read.get();
  const int write = pipe.write.get();
  EXPECT_TRUE(closeOnExec(read) && closeOnExec(write));

  Descriptor moved = std::move(pipe.read);
  EXPECT_EQ(pipe.read.get(), -1);
  EXPECT_EQ(moved.get(), read);
  moved = std::move(pipe.write);  // the read end is closed here
  EXPECT_FALSE(isOpen(read));
  EXPECT_EQ(moved.get(), write);

  // Releasing gives up the number without closing it; taken back by reset(released), it is closed
  // by the empty reset.
  const int released = moved.release();
  EXPECT_FALSE(moved.valid());
  EXPECT_TRUE(isOpen(released));
  moved.reset(released);
  moved.reset();
  EXPECT_FALSE(isOpen(released));
}

TEST_F(Descriptors, DirectoriesOpenCloseOnExecAndFailuresNameTheirCall) {
  const Descriptor folder = openDirectory("/");
  EXPECT_TRUE(closeOnExec(folder.get()));
  try {
    (void)openDirectory("/nonexistent-folder");
    ADD_FAILURE() << "a missing folder opened";
  } catch (const SystemError& error) {
    EXPECT_STREQ(error.call(), "open");
    EXPECT_EQ(error.number(), ENOENT);
    EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
  }
  // The write end stays open, so the empty pipe gives EAGAIN and not the 0 of end of file.
  Pipe pipe = openPipe();
  setNonBlocking(pipe.read.get());
  char byte = 0;
  EXPECT_EQ(::read(pipe.read.get(), &byte, 1), -1);
  EXPECT_EQ(errno, EAGAIN);
  EXPECT_THROW(setNonBlocking(-1), SystemError);
}

}  // namespace
}  // namespace base
