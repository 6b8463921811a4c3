#pragma once

#include <exception>
#include <string>

namespace tavisk {

// The worker's own error: one fixed English message, reported without any prefix.
class Failure : public std::exception {
 public:
  explicit Failure(std::string message) : description(std::move(message)) {}
  const char* what() const noexcept override { return description.c_str(); }

  std::string description;
};

// The renderer offers no picture area yet. Its own kind, so that callers can retry it and report it
// with an outcome of its own without ever looking at the text.
class RectangleUnavailable : public std::exception {
 public:
  const char* what() const noexcept override { return description.c_str(); }

  std::string description = "D5 暂未提供有效画面区域，请保持渲染窗口可见后再按 I 或 O。";
};

// Fails with `message` unless `condition` holds.
inline void need(bool condition, const char* message) {
  if (!condition) throw Failure(message);
}

// The text an error is reported with: a Failure's message, or the library's own description.
std::string describe(const std::exception_ptr& error);

}  // namespace tavisk
