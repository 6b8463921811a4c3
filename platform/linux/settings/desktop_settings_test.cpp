#include "desktop_settings.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "session_bus.h"
#include "support/file_text.h"
#include "support/test_session.h"
#include "support/wait_for.h"

namespace platform::settings {
namespace {

using Clock = std::chrono::steady_clock;

using tavisk::testing::fileText;
using tavisk::testing::TestSession;
using tavisk::testing::waitFor;

// A folder of stand-in programs that write their arguments to a log.
class FakePrograms {
 public:
  FakePrograms() {
    // mkdtemp replaces the X characters in place, so the pattern must be a writable array and not
    // a string literal.
    char pattern[] = "/tmp/tavisk-programs-XXXXXX";
    dir_ = ::mkdtemp(pattern);
  }
  ~FakePrograms() { std::filesystem::remove_all(dir_); }
  void add(const std::string& name) {
    std::string path = dir_ + "/" + name;
    // The script logs its base name, a space and its arguments. The space is written even without
    // arguments, which is why the xfce4 case expects a trailing blank.
    std::ofstream(path) << "#!/bin/sh\necho \"$(basename \"$0\") $*\" >> '" << log() << "'\n";
    // Without the execute bit the search along the path would pass the script over.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }
  std::string dir() const { return dir_; }
  std::string log() const { return dir_ + "/log"; }

 private:
  std::string dir_;
};

// The processes whose parent is this test, from /proc.
std::set<pid_t> children() {
  std::set<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string name = entry.path().filename();
    // Other entries in /proc, such as "self" or "meminfo", are not process folders.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat = fileText(entry.path().string() + "/stat");
    // The stat text looks like "42 (name) S 7 ...", and the name may itself hold spaces or
    // parentheses, so the last closing one marks its end. Two characters further on come the state
    // and then the parent's pid.
    std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    // A zombie still has its stat entry, so a child that ended but was not reaped is counted too.
    if (parent == ::getpid()) found.insert(std::stoi(name));
  }
  return found;
}

TEST(DesktopSettings, OpensTheAccessibilityPageOfTheCurrentDesktopFirst) {
  struct Case {
    std::vector<std::string> installed;
    std::string desktop;
    std::string opened;  // empty: nothing could open the settings
  };
  // In "ubuntu:GNOME" the first name matches no table entry and the second picks GNOME. An empty
  // or unknown desktop falls back to table order: GNOME comes first when it is installed, and XFCE
  // is reached when nothing before it is found.
  const Case cases[] = {
      {{"gnome-control-center", "systemsettings"}, "KDE", "systemsettings kcm_access"},
      {{"gnome-control-center", "systemsettings"}, "ubuntu:GNOME", "gnome-control-center universal-access"},
      {{"gnome-control-center", "systemsettings"}, "", "gnome-control-center universal-access"},
      {{"xfce4-accessibility-settings"}, "Unknown", "xfce4-accessibility-settings "},
      {{}, "GNOME", ""},
  };
  const std::set<pid_t> before = children();
  for (const Case& c : cases) {
    // A new folder for each case means an empty log and no programs left over from the case
    // before.
    FakePrograms programs;
    for (const std::string& p : c.installed) programs.add(p);
    auto settings = makeDesktopSettings({std::nullopt, programs.dir() + ":/nonexistent", c.desktop});
    EXPECT_EQ(settings->openAccessibilitySettings(), !c.opened.empty()) << c.desktop;
    if (!c.opened.empty()) {
      // The launcher returns without waiting for the program, so the script may not have written
      // its line yet.
      EXPECT_TRUE(waitFor([&] { return fileText(programs.log()) == c.opened + "\n"; }))
          << c.desktop << ": " << fileText(programs.log());
    }
    // The program was started through an intermediate process that is already reaped.
    EXPECT_EQ(children(), before);
  }
}

// The file manager's D-Bus interface, served on a thread of the test.
class FakeFileManager {
 public:
  explicit FakeFileManager(const std::string& address) {
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    std::promise<bool> ready;
    auto started = ready.get_future();
    thread_ = std::thread([this, address, &ready] {
      // GDBus delivers method calls to the context that was the thread's default at registration,
      // so this must come before serve() for the loop below to receive them.
      g_main_context_push_thread_default(context_);
      bus_ = dbus::connectToBus(address, nullptr);
      bool ok = bus_ && serve();
      ready.set_value(ok);
      if (ok) g_main_loop_run(loop_);
      if (bus_) g_object_unref(bus_);
      g_main_context_pop_thread_default(context_);
    });
    // Blocks until the thread has registered the object and requested the name, or failed, so a
    // test can check ok() right after construction.
    ok_ = started.get();
  }
  ~FakeFileManager() {
    g_main_context_invoke(context_, [](gpointer loop) -> gboolean {
      g_main_loop_quit(static_cast<GMainLoop*>(loop));
      return G_SOURCE_REMOVE;
    }, loop_);
    // The thread uses the loop and the context until it ends, so it is joined before they are
    // released.
    thread_.join();
    if (info_) g_dbus_node_info_unref(info_);
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }
  bool ok() const { return ok_; }
  std::vector<std::string> shown() {
    std::lock_guard lock(mutex_);
    return shown_;
  }

 private:
  bool serve() {
    info_ = g_dbus_node_info_new_for_xml(
        "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
        "<arg type='as' name='uris' direction='in'/><arg type='s' name='startupId' direction='in'/>"
        "</method></interface></node>",
        nullptr);
    static const GDBusInterfaceVTable vtable{&FakeFileManager::handle, nullptr, nullptr, {}};
    if (!g_dbus_connection_register_object(bus_, "/org/freedesktop/FileManager1", info_->interfaces[0], &vtable, this,
                                           nullptr, nullptr)) {
      return false;
    }
    GVariant* reply = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", "org.freedesktop.FileManager1", 4u),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
    if (!reply) return false;
    g_variant_unref(reply);
    return true;
  }
  // Static to fit GDBus's C callback; the manager comes back through the user data given at
  // registration. It runs on the service thread, hence the lock around the list that shown()
  // copies.
  static void handle(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                     GDBusMethodInvocation* invocation, gpointer self) {
    auto* manager = static_cast<FakeFileManager*>(self);
    GVariantIter* uris = nullptr;
    const char* startup = nullptr;
    g_variant_get(parameters, "(as&s)", &uris, &startup);
    const char* uri = nullptr;
    {
      // "&s" lends a pointer into the message, so each URI is copied into the list while the
      // parameters are still alive.
      std::lock_guard lock(manager->mutex_);
      while (g_variant_iter_next(uris, "&s", &uri)) manager->shown_.emplace_back(uri);
    }
    g_variant_iter_free(uris);
    // Replying after the list is filled means that a caller holding the reply finds its URIs in
    // shown() without polling.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  GDBusNodeInfo* info_ = nullptr;
  std::thread thread_;
  bool ok_ = false;
  std::mutex mutex_;
  std::vector<std::string> shown_;
};

TEST(DesktopSettings, RevealAsksTheFileManagerToShowTheProgramsFolder) {
  TestSession session(TestSession::Display::Headless);
  ASSERT_TRUE(session.ok()) << session.error();
  // Declared after the session, so the manager disconnects before the session is torn down.
  FakeFileManager manager(session.busAddress());
  ASSERT_TRUE(manager.ok());
  FakePrograms programs;
  programs.add("xdg-open");
  auto settings = makeDesktopSettings({session.busAddress(), programs.dir(), "GNOME"});
  // The path need not exist: it is only turned into a URI, where the space becomes %20.
  EXPECT_TRUE(settings->revealInFileViewer("/opt/vexo tools/view-picker"));
  EXPECT_EQ(manager.shown(), std::vector<std::string>{"file:///opt/vexo%20tools/view-picker"});
  // The file manager answered, so xdg-open was not needed.
  EXPECT_EQ(fileText(programs.log()), "");
}

TEST(DesktopSettings, WithoutAFileManagerServiceRevealOpensTheFolderWithXdgOpen) {
  TestSession session(TestSession::Display::Headless);
  ASSERT_TRUE(session.ok()) << session.error();
  FakePrograms programs;
  programs.add("xdg-open");
  std::string folder = programs.dir();
  // Taken once the session is up, so any children it has started belong to the baseline.
  const std::set<pid_t> before = children();
  // The first round has a bus on which nobody offers the file manager, so the call fails; the
  // second has no bus and skips the call. Both must end at xdg-open.
  for (std::optional<std::string> bus : {std::optional<std::string>(session.busAddress()), std::optional<std::string>()}) {
    // The line from the first round would otherwise satisfy the second round's check before its
    // program had run.
    std::filesystem::remove(programs.log());
    auto settings = makeDesktopSettings({bus, programs.dir(), ""});
    // The target is itself a folder, so it is opened as it is and not through its parent.
    EXPECT_TRUE(settings->revealInFileViewer(folder));
    EXPECT_TRUE(waitFor([&] { return fileText(programs.log()) == "xdg-open " + folder + "\n"; }))
        << fileText(programs.log());
    EXPECT_EQ(children(), before);
  }
  // With neither a bus nor xdg-open on the search path, both ways are exhausted and the request
  // reports failure.
  auto nothing = makeDesktopSettings({std::nullopt, "/nonexistent", ""});
  EXPECT_FALSE(nothing->revealInFileViewer(folder));
}

}  // namespace
}  // namespace platform::settings
