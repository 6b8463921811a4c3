#include "atspi_accessibility.h"

#include <atspi/atspi-constants.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "atspi_roles.h"
#include "session_bus.h"

namespace platform::linux_desktop {

namespace {

using Clock = std::chrono::steady_clock;
using desktop::FocusedElement;

constexpr int kBusCallMillis = 1000;
constexpr int kApplicationCallMillis = 500;
constexpr const char* kRegistryName = "org.a11y.atspi.Registry";
constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";

Clock::duration seconds(double s) { return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s)); }

// One method call with a reply type; null on any error, timeout or cancellation.
GRef<GVariant> call(GDBusConnection* bus, const char* name, const char* path, const char* interface,
                    const char* method, GVariant* args, const char* replyType, int timeoutMillis,
                    GCancellable* cancel) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, name, path, interface, method, args,
                                                G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE, timeoutMillis,
                                                cancel, &error);
  if (error) g_error_free(error);
  return GRef<GVariant>(reply);
}

bool booleanMember(GVariant* dict, const char* key) {
  gboolean value = FALSE;
  return g_variant_lookup(dict, key, "b", &value) && value;
}

class BusAccessibility final : public AtspiAccessibility {
 public:
  BusAccessibility(std::optional<std::string> sessionAddress, AtspiBounds bounds)
      : sessionAddress_(std::move(sessionAddress)),
        bounds_(bounds),
        startupDeadline_(Clock::now() + seconds(bounds.startupSeconds)),
        cancel_(g_cancellable_new()) {
    worker_ = std::thread([this] { run(); });
  }

  ~BusAccessibility() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    g_cancellable_cancel(cancel_.get());
    wake_.notify_all();
    worker_.join();
  }

  bool isTrusted() override {
    std::unique_lock lock(mutex_);
    answered_.wait_until(lock, startupDeadline_, [this] { return probed_; });
    return trusted_;
  }

  FocusedElement focusedElement(pid_t pid) override {
    std::unique_lock lock(mutex_);
    answered_.wait_until(lock, startupDeadline_, [this] { return probed_; });
    if (!trusted_) return focusError(kErrorApiDisabled);
    followLocked(pid);
    std::uint64_t serial = ++requestSerial_;
    request_ = pid;
    wake_.notify_all();
    bool done = answered_.wait_until(lock, Clock::now() + seconds(bounds_.querySeconds),
                                     [&] { return answerSerial_ == serial; });
    if (done) return answer_;
    // The bus was slower than the caller may wait: a reading of a moment ago is as good as the
    // one under way (the user cannot move the focus faster than that).
    if (latest_ && latest_->pid == pid && Clock::now() - latest_->at <= seconds(bounds_.freshSeconds)) {
      return latest_->answer;
    }
    return focusError(kErrorCannotComplete);
  }

  void follow(pid_t pid) override {
    std::lock_guard lock(mutex_);
    followLocked(pid);
    wake_.notify_all();
  }

 private:
  void run() {
    Clock::time_point nextProbe = Clock::now();
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      if (Clock::now() >= nextProbe) {
        lock.unlock();
        bool trusted = probeTrust();
        lock.lock();
        trusted_ = trusted;
        probed_ = true;
        nextProbe = Clock::now() + seconds(bounds_.trustPollSeconds);
        answered_.notify_all();
        continue;
      }
      if (request_) {
        pid_t pid = *request_;
        std::uint64_t serial = requestSerial_;
        request_.reset();
        lock.unlock();
        FocusedElement answer = queryFocus(pid);
        lock.lock();
        remember(pid, answer);
        // A caller that gave up has asked again meanwhile; only the newest question is answered.
        if (serial == requestSerial_) {
          answer_ = std::move(answer);
          answerSerial_ = serial;
          answered_.notify_all();
        }
        continue;
      }
      Clock::time_point nextRefresh = nextProbe;
      if (followed_ && trusted_) {
        Clock::time_point due = latest_ && latest_->pid == *followed_ ? latest_->at + seconds(bounds_.refreshSeconds)
                                                                      : Clock::now();
        if (Clock::now() > followUntil_) {
          followed_.reset();
        } else if (Clock::now() >= due) {
          pid_t pid = *followed_;
          lock.unlock();
          FocusedElement answer = queryFocus(pid);
          lock.lock();
          remember(pid, answer);
          continue;
        } else {
          nextRefresh = std::min(nextProbe, due);
        }
      }
      wake_.wait_until(lock, nextRefresh, [this] { return stopping_ || request_.has_value() || followChanged_; });
      followChanged_ = false;
    }
  }

  // Both with the mutex held.
  void followLocked(pid_t pid) {
    if (followed_ != pid) followChanged_ = true;
    followed_ = pid;
    followUntil_ = Clock::now() + seconds(bounds_.followSeconds);
  }

  void remember(pid_t pid, const FocusedElement& answer) { latest_ = Reading{pid, Clock::now(), answer}; }

  // Runs on the worker thread only, as do all members it touches below.
  bool probeTrust() {
    TrustProbe probe;
    if (!sessionAddress_) return false;
    if (!session_ || g_dbus_connection_is_closed(session_.get())) {
      session_.reset(connectToBus(*sessionAddress_, cancel_.get()));
      if (!session_) return false;
    }
    GRef<GVariant> address = call(session_.get(), "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                                  nullptr, "(s)", kBusCallMillis, cancel_.get());
    if (!address) {
      dropConnections();
      return false;
    }
    const char* text = nullptr;
    g_variant_get(address.get(), "(&s)", &text);
    probe.accessibilityBusAddress = text;
    GRef<GVariant> status = call(session_.get(), "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties",
                                 "GetAll", g_variant_new("(s)", "org.a11y.Status"), "(a{sv})", kBusCallMillis,
                                 cancel_.get());
    if (status) {
      GRef<GVariant> dict(g_variant_get_child_value(status.get(), 0));
      probe.isEnabled = booleanMember(dict.get(), "IsEnabled");
      probe.screenReaderEnabled = booleanMember(dict.get(), "ScreenReaderEnabled");
    }
    if (!probe.accessibilityBusAddress->empty()) {
      bool stale = !accessibilityBus_ || g_dbus_connection_is_closed(accessibilityBus_.get()) ||
                   accessibilityAddress_ != *probe.accessibilityBusAddress;
      if (stale) {
        pidOfName_.clear();
        accessibilityAddress_ = *probe.accessibilityBusAddress;
        accessibilityBus_.reset(connectToBus(accessibilityAddress_, cancel_.get()));
      }
      probe.accessibilityBusConnected = static_cast<bool>(accessibilityBus_);
    }
    return trustedFrom(probe);
  }

  void dropConnections() {
    session_.reset();
    accessibilityBus_.reset();
    pidOfName_.clear();
  }

  std::optional<pid_t> pidOf(const std::string& name) {
    auto known = pidOfName_.find(name);
    if (known != pidOfName_.end()) return known->second;
    GRef<GVariant> reply = call(accessibilityBus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                "org.freedesktop.DBus", "GetConnectionUnixProcessID", g_variant_new("(s)", name.c_str()),
                                "(u)", kBusCallMillis, cancel_.get());
    if (!reply) return std::nullopt;
    guint32 pid = 0;
    g_variant_get(reply.get(), "(u)", &pid);
    // Unique bus names are never reused, so the answer holds for the connection's life.
    pidOfName_[name] = static_cast<pid_t>(pid);
    return static_cast<pid_t>(pid);
  }

  // The first element of the application that has the focused state, if any.
  std::optional<std::pair<std::string, std::string>> focusedIn(const std::string& name, const std::string& path) {
    GVariantBuilder states;
    g_variant_builder_init(&states, G_VARIANT_TYPE("ai"));
    g_variant_builder_add(&states, "i", static_cast<gint32>(1u << ATSPI_STATE_FOCUSED));
    g_variant_builder_add(&states, "i", 0);
    GVariant* rule = g_variant_new("(aiia{ss}iaiiasib)", &states, ATSPI_Collection_MATCH_ALL, nullptr,
                                   ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL, nullptr,
                                   ATSPI_Collection_MATCH_ALL, FALSE);
    GVariant* args = g_variant_new("(@(aiia{ss}iaiiasib)uib)", rule, ATSPI_Collection_SORT_ORDER_CANONICAL, 1, TRUE);
    GRef<GVariant> reply = call(accessibilityBus_.get(), name.c_str(), path.c_str(), "org.a11y.atspi.Collection",
                                "GetMatches", args, "(a(so))", kApplicationCallMillis, cancel_.get());
    if (!reply) return std::nullopt;
    GVariantIter* matches = nullptr;
    g_variant_get(reply.get(), "(a(so))", &matches);
    const char* matchName = nullptr;
    const char* matchPath = nullptr;
    std::optional<std::pair<std::string, std::string>> found;
    if (g_variant_iter_next(matches, "(&s&o)", &matchName, &matchPath)) found.emplace(matchName, matchPath);
    g_variant_iter_free(matches);
    return found;
  }

  FocusedElement describe(const std::string& name, const std::string& path) {
    GRef<GVariant> role = call(accessibilityBus_.get(), name.c_str(), path.c_str(), "org.a11y.atspi.Accessible",
                               "GetRole", nullptr, "(u)", kApplicationCallMillis, cancel_.get());
    GRef<GVariant> state = call(accessibilityBus_.get(), name.c_str(), path.c_str(), "org.a11y.atspi.Accessible",
                                "GetState", nullptr, "(au)", kApplicationCallMillis, cancel_.get());
    if (!role || !state) return focusError(kErrorCannotComplete);
    guint32 roleNumber = 0;
    g_variant_get(role.get(), "(u)", &roleNumber);
    std::vector<std::uint32_t> words;
    GVariantIter* iter = nullptr;
    g_variant_get(state.get(), "(au)", &iter);
    guint32 word = 0;
    while (g_variant_iter_next(iter, "u", &word)) words.push_back(word);
    g_variant_iter_free(iter);
    return focusedFrom(roleNumber, words);
  }

  FocusedElement queryFocus(pid_t pid) {
    if (!accessibilityBus_) return focusError(kErrorApiDisabled);
    GRef<GVariant> children = call(accessibilityBus_.get(), kRegistryName, kRootPath, "org.a11y.atspi.Accessible",
                                   "GetChildren", nullptr, "(a(so))", kBusCallMillis, cancel_.get());
    if (!children) return focusError(kErrorCannotComplete);
    std::vector<std::pair<std::string, std::string>> applications;
    GVariantIter* iter = nullptr;
    g_variant_get(children.get(), "(a(so))", &iter);
    const char* name = nullptr;
    const char* path = nullptr;
    while (g_variant_iter_next(iter, "(&s&o)", &name, &path)) applications.emplace_back(name, path);
    g_variant_iter_free(iter);
    bool found = false;
    for (const auto& [appName, appPath] : applications) {
      std::optional<pid_t> owner = pidOf(appName);
      if (!owner || *owner != pid) continue;
      found = true;
      std::optional<std::pair<std::string, std::string>> focused = focusedIn(appName, appPath);
      if (focused) return describe(focused->first, focused->second);
    }
    return focusError(found ? kErrorNoValue : kErrorCannotComplete);
  }

  const std::optional<std::string> sessionAddress_;
  const AtspiBounds bounds_;
  const Clock::time_point startupDeadline_;
  GRef<GCancellable> cancel_;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable answered_;
  bool stopping_ = false;
  bool probed_ = false;
  bool trusted_ = false;
  std::optional<pid_t> request_;
  std::uint64_t requestSerial_ = 0;
  std::uint64_t answerSerial_ = 0;
  FocusedElement answer_;
  // The newest answer the worker got, whoever asked, and the application kept fresh.
  struct Reading {
    pid_t pid;
    Clock::time_point at;
    FocusedElement answer;
  };
  std::optional<Reading> latest_;
  std::optional<pid_t> followed_;
  Clock::time_point followUntil_;
  bool followChanged_ = false;

  // The worker thread's own.
  GRef<GDBusConnection> session_;
  GRef<GDBusConnection> accessibilityBus_;
  std::string accessibilityAddress_;
  std::map<std::string, pid_t> pidOfName_;

  std::thread worker_;
};

}  // namespace

std::unique_ptr<AtspiAccessibility> makeAtspiAccessibility(std::optional<std::string> sessionAddress,
                                                           AtspiBounds bounds) {
  return std::make_unique<BusAccessibility>(std::move(sessionAddress), bounds);
}

std::unique_ptr<AtspiAccessibility> makeAtspiAccessibility() {
  return makeAtspiAccessibility(sessionBusAddress());
}

}  // namespace platform::linux_desktop
