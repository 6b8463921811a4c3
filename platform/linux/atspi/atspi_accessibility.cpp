#include "atspi_accessibility.h"

#include <atspi/atspi-constants.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "atspi_roles.h"
#include "session_bus.h"

namespace platform::atspi {

using dbus::connectToBus;
using dbus::GRef;
using dbus::sessionBusAddress;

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
        cancel_(g_cancellable_new()),
        wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
        context_(g_main_context_new()) {
    worker_ = std::thread([this] { run(); });
  }

  ~BusAccessibility() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    g_cancellable_cancel(cancel_.get());
    g_main_context_wakeup(context_);
    worker_.join();
    // The subscriptions' callbacks name this object: they go before it does.
    dropConnections();
    g_main_context_unref(context_);
    if (wake_ >= 0) ::close(wake_);
  }

  int wakeDescriptor() const override { return wake_; }

  void takeWakeUp() override {
    std::uint64_t count = 0;
    while (wake_ >= 0 && ::read(wake_, &count, sizeof count) == static_cast<ssize_t>(sizeof count)) {
    }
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
    // A reading that the application's focus events keep current is the answer as it stands.
    auto reading = readings_.find(pid);
    if (eventsFlow_ && reading != readings_.end() && reading->second.current) return reading->second.answer;
    std::uint64_t serial = ++requestSerial_;
    request_ = pid;
    g_main_context_wakeup(context_);
    bool done = answered_.wait_until(lock, Clock::now() + seconds(bounds_.querySeconds),
                                     [&] { return answerSerial_ == serial; });
    if (done) return answer_;
    // The bus was slower than the caller may wait. Without focus events a reading of a moment ago
    // is as good as the one under way (the user cannot move the focus faster than that); with
    // them, a reading an event made stale is not.
    if (!eventsFlow_ && reading != readings_.end() && Clock::now() - reading->second.at <= seconds(bounds_.freshSeconds)) {
      return reading->second.answer;
    }
    return focusError(kErrorCannotComplete);
  }

  void follow(pid_t pid) override {
    std::lock_guard lock(mutex_);
    if (named_ == pid) return;
    named_ = pid;
    g_main_context_wakeup(context_);
  }

 private:
  // The worker: every bus call runs here, and so do the signal callbacks, which are dispatched
  // by the worker's own main context while it waits for work.
  void run() {
    g_main_context_push_thread_default(context_);
    Clock::time_point nextProbe = Clock::now();
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      if (trustStale_ || (retryProbe_ && Clock::now() >= nextProbe)) {
        trustStale_ = false;
        lock.unlock();
        bool trusted = probeTrust();
        lock.lock();
        if (probed_ && trusted != trusted_) wake();
        trusted_ = trusted;
        probed_ = true;
        // Changes of the switch and of the buses are announced; only a bus that could not be
        // reached or followed is asked again on a timer.
        retryProbe_ = !followable_;
        nextProbe = Clock::now() + seconds(bounds_.trustPollSeconds);
        answered_.notify_all();
        continue;
      }
      if (request_) {
        pid_t pid = *request_;
        std::uint64_t serial = requestSerial_;
        request_.reset();
        staleDuringQuery_.erase(pid);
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
      if (std::optional<pid_t> due = dueReading()) {
        staleDuringQuery_.erase(*due);
        lock.unlock();
        FocusedElement answer = queryFocus(*due);
        lock.lock();
        remember(*due, answer);
        continue;
      }
      std::optional<Clock::time_point> wake;
      if (retryProbe_) wake = nextProbe;
      if (std::optional<Clock::time_point> refresh = nextRefresh(); refresh && (!wake || *refresh < *wake)) wake = refresh;
      lock.unlock();
      waitForWork(wake);
      lock.lock();
    }
    lock.unlock();
    g_main_context_pop_thread_default(context_);
  }

  // Sleeps in the worker's main context, dispatching signals, until woken or the time given.
  void waitForWork(std::optional<Clock::time_point> until) {
    GSource* timeout = nullptr;
    if (until) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*until - Clock::now()).count();
      timeout = g_timeout_source_new(static_cast<guint>(std::max<long long>(left, 0) + 1));
      g_source_set_callback(timeout, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
      g_source_attach(timeout, context_);
    }
    g_main_context_iteration(context_, TRUE);
    while (g_main_context_iteration(context_, FALSE)) {
    }
    if (timeout) {
      g_source_destroy(timeout);
      g_source_unref(timeout);
    }
  }

  // With the mutex held. The application whose reading is to be taken now: one that a focus
  // event made stale and that is still asked about, the followed one without a reading, or
  // (without focus events) the followed one whose reading has aged.
  std::optional<pid_t> dueReading() {
    if (!trusted_) return std::nullopt;
    Clock::time_point now = Clock::now();
    if (followed_ && now > followUntil_) followed_.reset();
    for (auto& [pid, reading] : readings_) {
      bool followed = followed_ == pid || named_ == pid;
      if (!reading.current && (followed || now - reading.askedAt <= seconds(bounds_.followSeconds))) return pid;
    }
    for (std::optional<pid_t> pid : {named_, followed_}) {
      if (!pid) continue;
      auto reading = readings_.find(*pid);
      if (reading == readings_.end()) return pid;
      if (!eventsFlow_ && now >= reading->second.at + seconds(bounds_.refreshSeconds)) return pid;
    }
    return std::nullopt;
  }

  // With the mutex held: when a followed application's reading ages, without focus events.
  std::optional<Clock::time_point> nextRefresh() {
    if (eventsFlow_ || !trusted_) return std::nullopt;
    std::optional<Clock::time_point> next;
    for (std::optional<pid_t> pid : {named_, followed_}) {
      if (!pid) continue;
      auto reading = readings_.find(*pid);
      Clock::time_point at = reading == readings_.end() ? Clock::now() : reading->second.at + seconds(bounds_.refreshSeconds);
      // The application only asked about stops being followed; its refresh need not come after.
      if (pid == followed_ && pid != named_) at = std::min(at, followUntil_);
      if (!next || at < *next) next = at;
    }
    return next;
  }

  // Both with the mutex held.
  void followLocked(pid_t pid) {
    bool changed = followed_ != pid;
    followed_ = pid;
    followUntil_ = Clock::now() + seconds(bounds_.followSeconds);
    auto reading = readings_.find(pid);
    if (reading != readings_.end()) reading->second.askedAt = Clock::now();
    if (changed) g_main_context_wakeup(context_);
  }

  void remember(pid_t pid, const FocusedElement& answer) {
    auto [entry, added] = readings_.try_emplace(pid);
    Reading& reading = entry->second;
    if (added) reading.askedAt = Clock::now();
    if (added || !sameAnswer(reading.answer, answer)) wake();
    // An event that came while the bus was asked leaves the reading stale: it is taken again.
    reading.current = !staleDuringQuery_.erase(pid);
    reading.at = Clock::now();
    reading.answer = answer;
  }

  static bool sameAnswer(const FocusedElement& a, const FocusedElement& b) {
    return a.error == b.error && a.hasElement == b.hasElement && a.role == b.role && a.subrole == b.subrole;
  }

  // Tells the main loop that something it may read changed.
  void wake() {
    std::uint64_t one = 1;
    if (wake_ >= 0 && ::write(wake_, &one, sizeof one) < 0) {
      // Full: the loop is already woken.
    }
  }

  // A focus event of one application, on the worker: its reading is stale from now on, and so is
  // one being taken at this moment.
  void focusEvent(const char* sender) {
    std::optional<pid_t> pid = pidOf(sender);
    if (!pid) return;
    std::lock_guard lock(mutex_);
    staleDuringQuery_.insert(*pid);
    auto reading = readings_.find(*pid);
    if (reading != readings_.end()) reading->second.current = false;
  }

  // Runs on the worker thread only, as do all members it touches below.
  bool probeTrust() {
    TrustProbe probe;
    // Without a session bus nothing can change; any other failure below is tried again.
    followable_ = !sessionAddress_;
    if (!sessionAddress_) return false;
    if (!session_ || g_dbus_connection_is_closed(session_.get())) {
      dropConnections();
      session_.reset(connectToBus(*sessionAddress_, cancel_.get()));
      if (!session_) return false;
      watchConnection(session_.get());
      // The accessibility switch announces its changes: the trust is read again on each.
      sessionSubscription_ = g_dbus_connection_signal_subscribe(
          session_.get(), nullptr, "org.freedesktop.DBus.Properties", "PropertiesChanged", "/org/a11y/bus", nullptr,
          G_DBUS_SIGNAL_FLAGS_NONE, &BusAccessibility::onTrustChanged, this, nullptr);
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
        dropAccessibilityBus();
        accessibilityAddress_ = *probe.accessibilityBusAddress;
        accessibilityBus_.reset(connectToBus(accessibilityAddress_, cancel_.get()));
        if (accessibilityBus_) listenForFocusEvents();
      }
      probe.accessibilityBusConnected = static_cast<bool>(accessibilityBus_);
    }
    bool trusted = trustedFrom(probe);
    followable_ = sessionSubscription_ != 0 && (!trusted || !subscriptions_.empty());
    return trusted;
  }

  // Applications send their events only when some listener registered for them with the
  // registry; the readings then change on events alone instead of being read again and again.
  // What a reading holds changes with the focus, the focused element's role or editable state,
  // and the window's activation.
  void listenForFocusEvents() {
    watchConnection(accessibilityBus_.get());
    struct Signal {
      const char* interface;
      const char* member;
      const char* detail;
    };
    constexpr Signal kSignals[] = {{"org.a11y.atspi.Event.Object", "StateChanged", "focused"},
                                   {"org.a11y.atspi.Event.Object", "StateChanged", "editable"},
                                   {"org.a11y.atspi.Event.Object", "PropertyChange", "accessible-role"},
                                   {"org.a11y.atspi.Event.Window", nullptr, nullptr}};
    for (const Signal& signal : kSignals) {
      subscriptions_.push_back(g_dbus_connection_signal_subscribe(
          accessibilityBus_.get(), nullptr, signal.interface, signal.member, nullptr, signal.detail,
          G_DBUS_SIGNAL_FLAGS_NONE, &BusAccessibility::onFocusEvent, this, nullptr));
    }
    bool registered = true;
    for (const char* event : {"object:state-changed:focused", "object:state-changed:editable",
                              "object:property-change:accessible-role", "window:activate", "window:deactivate"}) {
      GRef<GVariant> reply = call(accessibilityBus_.get(), kRegistryName, "/org/a11y/atspi/registry",
                                  "org.a11y.atspi.Registry", "RegisterEvent", g_variant_new("(s@ass)", event,
                                  g_variant_new_strv(nullptr, 0), ""), "()", kBusCallMillis, cancel_.get());
      registered = registered && reply;
    }
    std::lock_guard lock(mutex_);
    eventsFlow_ = registered;
    // Whatever was read before may have changed unseen.
    for (auto& [pid, reading] : readings_) reading.current = false;
  }

  static void onTrustChanged(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
                             gpointer self) {
    auto* accessibility = static_cast<BusAccessibility*>(self);
    std::lock_guard lock(accessibility->mutex_);
    accessibility->trustStale_ = true;
  }

  static void onFocusEvent(GDBusConnection*, const char* sender, const char*, const char*, const char*, GVariant*,
                           gpointer self) {
    if (sender) static_cast<BusAccessibility*>(self)->focusEvent(sender);
  }

  static void onClosed(GDBusConnection*, gboolean, GError*, gpointer self) {
    auto* accessibility = static_cast<BusAccessibility*>(self);
    std::lock_guard lock(accessibility->mutex_);
    accessibility->trustStale_ = true;
  }

  // A bus that goes away is noticed at once: the trust is read again.
  void watchConnection(GDBusConnection* connection) {
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    g_signal_connect(connection, "closed", G_CALLBACK(&BusAccessibility::onClosed), this);
  }

  void dropAccessibilityBus() {
    if (accessibilityBus_) {
      g_signal_handlers_disconnect_by_data(accessibilityBus_.get(), this);
      for (guint subscription : subscriptions_) g_dbus_connection_signal_unsubscribe(accessibilityBus_.get(), subscription);
    }
    subscriptions_.clear();
    accessibilityBus_.reset();
    pidOfName_.clear();
    std::lock_guard lock(mutex_);
    eventsFlow_ = false;
  }

  void dropConnections() {
    if (session_) {
      g_signal_handlers_disconnect_by_data(session_.get(), this);
      if (sessionSubscription_) g_dbus_connection_signal_unsubscribe(session_.get(), sessionSubscription_);
    }
    sessionSubscription_ = 0;
    session_.reset();
    dropAccessibilityBus();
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
  const int wake_;

  std::mutex mutex_;
  std::condition_variable answered_;
  bool stopping_ = false;
  bool probed_ = false;
  bool trusted_ = false;
  // A switch or a bus changed since the trust was last read; a bus could not be followed by its
  // signals, so the trust is read again on a timer.
  bool trustStale_ = true;
  bool retryProbe_ = false;
  std::optional<pid_t> request_;
  std::uint64_t requestSerial_ = 0;
  std::uint64_t answerSerial_ = 0;
  FocusedElement answer_;
  // The applications' focused elements as last read. With focus events flowing a reading stays
  // current until an event of its application; without them it ages.
  struct Reading {
    Clock::time_point at;
    Clock::time_point askedAt;
    FocusedElement answer;
    bool current = false;
  };
  bool eventsFlow_ = false;
  std::map<pid_t, Reading> readings_;
  std::set<pid_t> staleDuringQuery_;
  // The application asked about last (for followSeconds), and the one named by follow (until
  // another is named).
  std::optional<pid_t> followed_;
  Clock::time_point followUntil_;
  std::optional<pid_t> named_;

  // The worker thread's own.
  GMainContext* context_;
  bool followable_ = false;
  GRef<GDBusConnection> session_;
  GRef<GDBusConnection> accessibilityBus_;
  guint sessionSubscription_ = 0;
  std::vector<guint> subscriptions_;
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

}  // namespace platform::atspi
