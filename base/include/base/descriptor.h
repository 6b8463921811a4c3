#pragma once

#include <string>
#include <utility>

namespace base {

// Owns one file descriptor and closes it on every way out of its scope; -1 owns nothing. Movable,
// never copied. Every descriptor base opens is close-on-exec.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) noexcept : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) reset(std::exchange(other.fd_, -1));
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { reset(); }

  [[nodiscard]] int get() const noexcept { return fd_; }
  [[nodiscard]] bool valid() const noexcept { return fd_ >= 0; }

  // Hands the descriptor to the caller, who closes it; owning nothing afterwards.
  [[nodiscard]] int release() noexcept { return std::exchange(fd_, -1); }

  // Closes the descriptor now and owns `fd` instead.
  void reset(int fd = -1) noexcept;

 private:
  int fd_ = -1;
};

// Makes reads and writes on the descriptor return at once instead of waiting. Throws SystemError
// ("fcntl").
void setNonBlocking(int fd);

// Opens a folder, close-on-exec, for the calls that take a directory descriptor ("open").
Descriptor openDirectory(const std::string& path);

}  // namespace base
