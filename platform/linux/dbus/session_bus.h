#pragma once

#include <gio/gio.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace platform::dbus {

// The session bus's address from the environment (DBUS_SESSION_BUS_ADDRESS, else the "bus" socket
// in XDG_RUNTIME_DIR), or nothing. Unlike the library's own lookup it never autolaunches a bus
// daemon, which would leave a process behind that nobody reaps.
std::optional<std::string> sessionBusAddress();

// Connects to a message bus at the address. Blocks until connected or cancelled; null on failure.
GDBusConnection* connectToBus(const std::string& address, GCancellable* cancel);

// Owns one GLib reference.
template <typename T>
class GRef {
 public:
  GRef() = default;
  explicit GRef(T* object) : object_(object) {}
  GRef(const GRef&) = delete;
  GRef& operator=(const GRef&) = delete;
  GRef(GRef&& other) noexcept : object_(other.release()) {}
  GRef& operator=(GRef&& other) noexcept {
    reset(other.release());
    return *this;
  }
  ~GRef() { reset(); }
  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  T* release() {
    T* object = object_;
    object_ = nullptr;
    return object;
  }
  void reset(T* object = nullptr) {
    if (object_) unref(object_);
    object_ = object;
  }

 private:
  static void unref(GVariant* v) { g_variant_unref(v); }
  static void unref(GError* e) { g_error_free(e); }
  template <typename U>
  static void unref(U* o) {
    g_object_unref(o);
  }
  T* object_ = nullptr;
};

// Cancels its cancellable once the time is up, unless it goes first: a bound for blocking calls
// that have no timeout of their own, such as connecting to a bus.
class CancelAfter {
 public:
  explicit CancelAfter(double seconds);
  ~CancelAfter();
  CancelAfter(const CancelAfter&) = delete;
  CancelAfter& operator=(const CancelAfter&) = delete;
  GCancellable* cancellable() const { return cancel_.get(); }

 private:
  GRef<GCancellable> cancel_;
  std::mutex mutex_;
  std::condition_variable done_;
  bool finished_ = false;
  std::thread timer_;
};

}  // namespace platform::dbus
