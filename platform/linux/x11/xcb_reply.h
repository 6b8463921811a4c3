#pragma once

#include <xcb/xcb.h>

#include <cstdlib>

namespace platform::x11 {

// A reply that is freed when it goes.
template <typename T>
class Reply {
 public:
  explicit Reply(T* reply) : value_(reply) {}
  ~Reply() { std::free(value_); }
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  explicit operator bool() const { return value_ != nullptr; }
  T* operator->() const { return value_; }
  T* get() const { return value_; }

 private:
  T* value_;
};

// Takes the reply to a request, or its error, which is dropped here: an error taken with its
// reply never reaches the connection's error handler, so a request about a window that went
// meanwhile simply comes back empty. Every reply is taken, so that none is left queued.
template <typename T, typename Cookie>
Reply<T> takeReply(xcb_connection_t* c, T* (*read)(xcb_connection_t*, Cookie, xcb_generic_error_t**), Cookie cookie) {
  xcb_generic_error_t* error = nullptr;
  T* reply = read(c, cookie, &error);
  std::free(error);
  return Reply<T>(reply);
}

}  // namespace platform::x11
