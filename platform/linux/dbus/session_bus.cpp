/*
 * Finds the session bus from the environment, connects to it as a client, and bounds blocking GLib
 * calls with a timer thread that shares a mutex-guarded flag with its owner's destructor.
 */
#include "session_bus.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>

namespace platform::dbus {

std::optional<std::string> sessionBusAddress() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return std::string(address);
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return std::nullopt;
  std::string socket = std::string(runtime);
  socket.append("/bus");
  struct stat st {};
  // The fallback counts only when a socket exists at the path; a missing or ordinary file gives no
  // address.
  if (::stat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return std::nullopt;
  // Characters such as commas separate parts of a D-Bus address, so the path must be escaped
  // first.
  char* escaped = g_dbus_address_escape_value(socket.c_str());
  std::string result = "unix:path=";
  result.append(escaped);
  g_free(escaped);
  return result;
}

GDBusConnection* connectToBus(const std::string& address, GCancellable* cancel) {
  auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
  GError* error = nullptr;
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, cancel, &error);
  if (error) g_error_free(error);
  if (!connection) return nullptr;
  // A bus that goes away must not end this program.
  g_dbus_connection_set_exit_on_close(connection, FALSE);
  return connection;
}

CancelAfter::CancelAfter(double seconds) : cancel_(g_cancellable_new()) {
  timer_ = std::thread([this, seconds] {
    std::unique_lock lock(mutex_);
    // With the predicate, a spurious wake-up does not end the wait, and a flag set before the wait
    // began ends it at once.
    if (!done_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return finished_; })) {
      g_cancellable_cancel(cancel_.get());
    }
  });
}

CancelAfter::~CancelAfter() {
  {
    // Setting the flag under the mutex keeps the notification from falling between the thread's
    // check and its sleep.
    std::lock_guard lock(mutex_);
    finished_ = true;
  }
  done_.notify_all();
  timer_.join();
}

}  // namespace platform::dbus
