#pragma once

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>

namespace tavisk {

// The worker's own error: one fixed English message, reported without any prefix.
class Failure : public std::exception {
 public:
  explicit Failure(std::string message) : description(std::move(message)) {}
  // A failure caused by a system call: its error number goes to the diagnostics, never into the
  // fixed message.
  Failure(std::string message, int errorNumber) : description(std::move(message)), systemError(errorNumber) {}
  const char* what() const noexcept override { return description.c_str(); }

  std::string description;
  int systemError = 0;
};

// Fails with `message` unless `condition` holds.
inline void need(bool condition, const char* message) {
  if (!condition) throw Failure(message);
}

// The text an error is reported with: a Failure's message, or any other error's own description
// (a library's, or the snapshot's RectangleUnavailable) with any input it quotes cut to a short
// excerpt, so that a hostile answer cannot blow up the message.
[[nodiscard]] std::string describe(const std::exception_ptr& error);

// `text` unchanged when it has at most `limit` bytes; otherwise its head, cut on a UTF-8 boundary,
// and a marker telling the whole length, together at most `limit` bytes (only the marker when even
// that does not fit).
[[nodiscard]] std::string excerpt(std::string_view text, std::size_t limit);

// Longest excerpt of its input that a library's error text keeps, and longest such text in all.
inline constexpr std::size_t kQuotedInputLimit = 80;
inline constexpr std::size_t kLibraryDescriptionLimit = 1024;

}  // namespace tavisk
