/*
 * Listens on a Unix socket in a scratch folder of its own, which goes with the object.
 */
#include "support/silent_bus.h"

#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <system_error>

namespace tavisk::testing {

SilentBus::SilentBus() {
  char pattern[] = "/tmp/tavisk-silent-XXXXXX";
  if (!::mkdtemp(pattern)) return;
  dir_ = pattern;
  path_ = (dir_ / "bus").string();
  socket_ = base::Descriptor(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path_.c_str(), sizeof(addr.sun_path) - 1);
  // Nothing calls accept(): the kernel completes connections into the queue, so a client connects
  // and then waits for an answer in vain.
  if (::bind(socket_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) ::listen(socket_.get(), 8);
}

SilentBus::~SilentBus() {
  socket_.reset();
  std::error_code ignored;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
}

}  // namespace tavisk::testing
