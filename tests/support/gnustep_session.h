#pragma once

#include <string>

namespace tavisk::testing {

// GNUstep keeps what one user's applications share outside them: the defaults database and its
// lock (under the user's home, found through the password database, not HOME) and the port names
// and the list of launched applications (in the temporary folder). Cases must not share them: an
// application killed while it holds the defaults lock holds up the next one for 20 s, and one
// case's applications would meet another's.
//
// A session of their own for the GNUstep applications this process starts from now on (GNUstep
// reads its environment as a process starts: this one's own GNUstep is not moved). Its folder goes
// with it.
class GnustepSession {
 public:
  GnustepSession();
  ~GnustepSession();
  GnustepSession(const GnustepSession&) = delete;
  GnustepSession& operator=(const GnustepSession&) = delete;

  bool ok() const { return ok_; }
  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
  bool ok_ = false;
};

}  // namespace tavisk::testing
