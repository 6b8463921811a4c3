#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

namespace platform::desktop {

// The answer to asking an application for its focused element.
struct FocusedElement {
  // 0 on success; otherwise the accessibility interface's error code.
  int error = 0;
  // Whether the query gave an element at all.
  bool hasElement = false;
  // Read only when there is an element; missing when the attribute cannot be read.
  std::optional<std::string> role;
  std::optional<std::string> subrole;
};

class Accessibility {
 public:
  virtual ~Accessibility() = default;
  // Whether this process may use the accessibility interface. Only reads; never prompts.
  virtual bool isTrusted() = 0;
  // Asks the application of pid for its focused element. The query is made even without trust
  // (and then fails with an error code).
  virtual FocusedElement focusedElement(pid_t pid) = 0;
};

}  // namespace platform::desktop
