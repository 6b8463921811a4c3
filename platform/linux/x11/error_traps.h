#pragma once

#include "x_types.h"

#include <cstdint>
#include <vector>

namespace platform::x11 {

// Error brackets by request sequence number on a connection the program owns, as GDK keeps them
// on its own. Xlib has one error handler per process: the first ErrorTraps installs it for every
// connection that has traps. An error of a request inside a bracket is expected and dropped; any
// other is a fault of the program, reported on standard error with the request that met it
// (the first few only) and counted, and the program goes on. Main thread only, as Xlib's handler
// runs on the thread that reads the connection.
class ErrorTraps {
 public:
  explicit ErrorTraps(Display* display);
  ~ErrorTraps();
  ErrorTraps(const ErrorTraps&) = delete;
  ErrorTraps& operator=(const ErrorTraps&) = delete;

  // Every request sent from push to the matching pop is inside the bracket. Brackets nest.
  void push();
  void pop();

  // Errors that met no bracket.
  std::uint64_t unexpectedErrors() const { return unexpected_; }

  // Whether an error of the request with this serial is expected; one that is not is counted.
  bool expects(unsigned long serial);

 private:
  struct Range {
    unsigned long first;
    unsigned long last;
  };
  bool covers(unsigned long serial) const;
  void forgetAnswered();

  Display* display_;
  std::vector<unsigned long> open_;  // the first request of each open bracket
  std::vector<Range> closed_;        // closed brackets whose errors may still be on their way
  std::uint64_t unexpected_ = 0;
};

}  // namespace platform::x11
