#pragma once

#include "base/system_error.h"

#include <cstddef>
#include <string>

namespace base {

// Follow: a final symbolic link leads to its target. Refuse: a final link fails the open (ELOOP).
enum class FinalLink { Follow, Refuse };
// Anyone: any owner will do. CurrentUser: a file owned by someone else is refused (EPERM).
enum class Owner { Anyone, CurrentUser };

struct ReadRules {
  std::size_t limit = 0;  // bytes; a larger file is refused (EFBIG)
  FinalLink finalLink = FinalLink::Follow;
  Owner owner = Owner::Anyone;
};

// The step of a bounded read that refused the file.
enum class ReadFault {
  Open,        // it cannot be opened (the open call's errno)
  Unsuitable,  // "fstat": not a regular file (EISDIR for a folder, else EINVAL), owned by someone
               // else (EPERM), larger than the limit (EFBIG), or fstat failed
  Read,        // "read" failed
  Grew,        // "read", EFBIG: more than the limit arrived, although the file was measured smaller
};

class ReadError : public SystemError {
 public:
  ReadError(ReadFault fault, const char* call, int errorNumber) : SystemError(call, errorNumber), fault_(fault) {}
  [[nodiscard]] ReadFault fault() const noexcept { return fault_; }

 private:
  ReadFault fault_;
};

// The whole content of a regular file of at most `rules.limit` bytes. It is opened without
// blocking, so that a FIFO put in its place can neither stall the caller nor be read. Throws
// ReadError.
std::string readRegularFile(const std::string& path, const ReadRules& rules);
// The same for a name inside an open directory (openat): the file is the one in that directory,
// wherever the directory has been moved.
std::string readRegularFile(int directory, const std::string& name, const ReadRules& rules);

// Reads an open descriptor to its end, failing (ReadFault::Grew) as soon as more than `limit`
// bytes have arrived. Interrupted reads are resumed. Throws ReadError.
std::string readToEnd(int fd, std::size_t limit);

}  // namespace base
