#pragma once

#include <string>
#include <system_error>

namespace base {

// Every failure of a system call in base: the call's name and its errno. A refusal that base makes
// of a call's answer (a file that is not regular, a read past its limit) names that call and the
// errno that describes the refusal, so that callers handle both alike.
class SystemError : public std::system_error {
 public:
  SystemError(const char* call, int errorNumber)
      : std::system_error(errorNumber, std::generic_category(), call), call_(call) {}

  // The call that failed, such as "posix_spawn" or "inotify_add_watch".
  [[nodiscard]] const char* call() const noexcept { return call_; }
  // The errno it reported.
  [[nodiscard]] int number() const noexcept { return code().value(); }

 private:
  const char* call_;
};

// Throws SystemError for `call` with the current errno.
[[noreturn]] void throwSystemError(const char* call);

}  // namespace base
