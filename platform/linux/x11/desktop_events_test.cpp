// The X11 desktop kept from events agrees with a fresh read of the server, and the loop's other
// wake-up sources (watched files, a watched process) tell of their changes.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "backend.h"
#include "base/atomic_publish.h"
#include "main_loop_file_watcher.h"
#include "platform/clock.h"
#include "support/wait_for.h"
#include "support/x_server.h"

// After the others: Xlib's macros (None, Success) clash with their names.
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace platform::x11 {
namespace {

using desktop::WindowListScope;
using desktop::WindowRecord;
using tavisk::testing::WindowManager;
using tavisk::testing::XServer;

std::string describe(const std::vector<WindowRecord>& list) {
  std::ostringstream out;
  for (const WindowRecord& w : list) {
    desktop::Rect b = w.bounds.value_or(desktop::Rect{});
    desktop::Insets f = w.frameInsets.value_or(desktop::Insets{});
    out << w.number.value_or(0) << " pid " << w.ownerPid.value_or(0) << " layer " << w.layer.value_or(-1) << " at "
        << b.x << "," << b.y << " " << b.width << "x" << b.height << " frame " << f.left << "," << f.top << ","
        << f.right << "," << f.bottom << " alpha " << w.alpha.value_or(-1) << " name '" << w.name.value_or("-")
        << "' " << (w.onScreen.value_or(false) ? "on" : "off") << "\n";
  }
  return out.str();
}

// Another client's windows, changed in storms.
struct Storm {
  // Becomes the end of the test's name, so it may hold only letters, digits and underscores.
  const char* name;
  // Gets the other client's display and its six windows. The requests may stay buffered; the test
  // syncs after the call.
  std::function<void(Display*, std::vector<Window>&)> apply;
};

// Runs two clients against a private server: one owns the windows and changes them, the other is
// the backend whose list is kept from events. A second backend, opened only for the comparison,
// gives the expected list.
class KeptDesktopTest : public ::testing::TestWithParam<std::tuple<WindowManager, Storm>> {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/x11-kept-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    scratch_ = pattern;
    server_ = std::make_unique<XServer>(std::get<0>(GetParam()), scratch_);
    // A skip leaves SetUp early but TearDown still runs, which is why the latter checks the
    // display for null.
    if (!server_->ok()) GTEST_SKIP() << "no Xvfb";
    other_ = XOpenDisplay(server_->display().c_str());
    ASSERT_NE(other_, nullptr);
    // The windows step by 60 and 40 pixels at a size of 200 by 150, so neighbours overlap and
    // their stacking matters. The last one sits at 340, 230.
    for (int i = 0; i < 6; ++i) {
      Window w = XCreateSimpleWindow(other_, DefaultRootWindow(other_), 40 + i * 60, 30 + i * 40, 200, 150, 0, 0, 0x808080);
      XStoreName(other_, w, ("window " + std::to_string(i)).c_str());
      XMapWindow(other_, w);
      windows_.push_back(w);
    }
    // The server has handled the creation requests before the backend connects and reads.
    XSync(other_, False);
    kept_ = X11Backend::open(server_->display().c_str(), "");
    ASSERT_NE(kept_, nullptr);
  }
  void TearDown() override {
    // Both clients close before the server stops: the connection installs a process-wide handler
    // that exits when a server is lost, which would end the whole test program.
    kept_.reset();
    if (other_) XCloseDisplay(other_);
    server_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(scratch_, ignored);
  }

  // The kept list once the events of everything done so far are handled.
  std::string keptList(WindowListScope scope) {
    // The round trip brings in the events the server generated before it, and they wait in Xlib's
    // queue. Dispatching then applies them before the list is read; without the sync the list
    // could lag behind.
    XSync(kept_->connection().display(), False);
    kept_->mainLoop().dispatchPending();
    return describe(kept_->windowList().windows(scope));
  }
  static std::string freshList(const std::string& display, WindowListScope scope) {
    std::unique_ptr<X11Backend> fresh = X11Backend::open(display.c_str(), "");
    // The fallback text can't equal a described list, which is either empty or ends in a newline,
    // so a failed open never passes as agreement.
    return fresh ? describe(fresh->windowList().windows(scope)) : "no display";
  }

  std::string scratch_;
  std::unique_ptr<XServer> server_;
  Display* other_ = nullptr;
  std::vector<Window> windows_;
  std::unique_ptr<X11Backend> kept_;
};

TEST_P(KeptDesktopTest, KeptListAgreesWithAFreshReadAfterTheStorm) {
  // Kept before the storm, so that what follows comes from events alone.
  keptList(WindowListScope::All);
  std::get<1>(GetParam()).apply(other_, windows_);
  XSync(other_, False);
  for (WindowListScope scope : {WindowListScope::All, WindowListScope::OnScreenWithoutDesktop}) {
    // A window manager answers the storm in its own time: the two agree once it is done.
    std::string kept;
    // Both texts live outside the polling lambda, so a timeout reports the last pair that was
    // compared.
    std::string fresh;
    tavisk::testing::waitFor(
        [&] {
          // Both lists are read again at each try, since a window manager may still be moving
          // things between the two reads.
          kept = keptList(scope);
          fresh = freshList(server_->display(), scope);
          return kept == fresh;
        },
        5);
    EXPECT_EQ(kept, fresh);
  }
}

// Xlib takes 32-bit property data as an array of long, even where long has 64 bits, so the value
// is an unsigned long and not a 32-bit type.
void setCardinal(Display* d, Window w, const char* property, unsigned long value) {
  XChangeProperty(d, w, XInternAtom(d, property, False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&value), 1);
}

const Storm kStorms[] = {
    {"MapAndUnmap",
     [](Display* d, std::vector<Window>& w) {
       // Window 0 goes and comes back, while 2 and 4 stay unmapped.
       XUnmapWindow(d, w[0]);
       XUnmapWindow(d, w[2]);
       XMapWindow(d, w[0]);
       XUnmapWindow(d, w[4]);
     }},
    {"Restack",
     [](Display* d, std::vector<Window>& w) {
       // Without a window manager, the six windows from bottom to top go from 0 1 2 3 4 5 to 1 2 3
       // 4 5 0 by the raise, then to 5 1 2 3 4 0 by the lower. The restack puts 1 and 2 below 3,
       // giving 5 2 1 3 4 0. Window 5 is now lowest and covered by 4, so circulating raises it: 2
       // 1 3 4 0 5.
       XRaiseWindow(d, w[0]);
       XLowerWindow(d, w[5]);
       Window order[] = {w[3], w[1], w[2]};
       XRestackWindows(d, order, 3);
       XCirculateSubwindowsUp(d, DefaultRootWindow(d));
     }},
    {"MoveAndResize",
     [](Display* d, std::vector<Window>& w) {
       // A burst of twenty changes to one window; the last, with i at 19, leaves it at 433, 143
       // with a size of 239 by 179.
       for (int i = 0; i < 20; ++i) XMoveResizeWindow(d, w[1], 300 + i * 7, 200 - i * 3, 220 + i, 160 + i);
       XMoveWindow(d, w[3], 5, 5);
     }},
    {"PropertiesChange",
     [](Display* d, std::vector<Window>& w) {
       XStoreName(d, w[0], "renamed");
       setCardinal(d, w[1], "_NET_WM_WINDOW_OPACITY", 0x7fffffff);
       // The property's data is itself an atom, passed by address, so it needs a variable of its
       // own.
       Atom utility = XInternAtom(d, "_NET_WM_WINDOW_TYPE_UTILITY", False);
       XChangeProperty(d, w[2], XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                       reinterpret_cast<unsigned char*>(&utility), 1);
     }},
    {"DestroyAndCreate",
     [](Display* d, std::vector<Window>& w) {
       XDestroyWindow(d, w[2]);
       // A new window has to enter the kept list through events, as it was not there at the first
       // read.
       Window added = XCreateSimpleWindow(d, DefaultRootWindow(d), 500, 300, 330, 250, 0, 0, 0);
       XStoreName(d, added, "added");
       XMapWindow(d, added);
       XSetWindowAttributes attributes{};
       // Override-redirect keeps a window manager from intercepting the map, so this window stays
       // a direct child of the root under both setups.
       attributes.override_redirect = True;
       Window menu = XCreateWindow(d, DefaultRootWindow(d), 10, 10, 90, 60, 0, CopyFromParent, InputOutput,
                                   CopyFromParent, CWOverrideRedirect, &attributes);
       XMapRaised(d, menu);
     }},
    {"ReparentAway",
     [](Display* d, std::vector<Window>& w) {
       Window holder = XCreateSimpleWindow(d, DefaultRootWindow(d), 600, 400, 300, 300, 0, 0, 0);
       // The window still exists but is no longer top-level: it lives on inside the holder, so no
       // destroy event tells the kept list to drop it.
       XReparentWindow(d, w[4], holder, 10, 10);
       XMapWindow(d, holder);
     }},
};

// Two window manager setups times six storms make twelve tests, with names ending like
// Openbox_Restack.
INSTANTIATE_TEST_SUITE_P(
    Storms, KeptDesktopTest,
    ::testing::Combine(::testing::Values(WindowManager::Bare, WindowManager::Openbox), ::testing::ValuesIn(kStorms)),
    [](const ::testing::TestParamInfo<KeptDesktopTest::ParamType>& param) {
      return std::string(std::get<0>(param.param) == WindowManager::Bare ? "NoWindowManager" : "Openbox") + "_" +
             std::get<1>(param.param).name;
    });

// Each test changes files, then asks readEvents whether the watched path changed since the
// previous call. Reading also uses up what was pending, so every step is judged alone.
class FileWatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/file-watch-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
    path_ = folder_ + "/control.json";
    // Written before the watch is added, so that its creation is not taken for a change; the last
    // check of SetUp confirms nothing is pending.
    write(path_, "{}");
    watcher_.add(path_);
    ASSERT_TRUE(watcher_.complete());
    EXPECT_FALSE(watcher_.readEvents());
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    // Only the linked-file test makes this folder. Removing it here cleans up even when that test
    // stops early.
    std::filesystem::remove_all(folder_ + "-elsewhere", ignored);
  }
  // The temporary stream closes at the end of the statement, so the whole write is done before the
  // caller reads events.
  static void write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

  std::string folder_;
  std::string path_;
  FileWatcher watcher_;
};

TEST_F(FileWatcherTest, EveryWayTheFileChangesIsNoticedAndOtherFilesAreNot) {
  // A neighbour in the same folder must not count as a change.
  write(folder_ + "/other.json", "{}");
  EXPECT_FALSE(watcher_.readEvents());
  write(path_, R"({"a":1})");
  EXPECT_TRUE(watcher_.readEvents());
  base::publishFile(path_, "{}", "control.json.tmp", 0666);
  EXPECT_TRUE(watcher_.readEvents());
  // The file that came by the rename is watched in turn.
  write(path_, R"({"b":2})");
  EXPECT_TRUE(watcher_.readEvents());
  // The removal and the later return of the file are each expected to report a change.
  std::filesystem::remove(path_);
  EXPECT_TRUE(watcher_.readEvents());
  write(path_, "{}");
  EXPECT_TRUE(watcher_.readEvents());
}

TEST_F(FileWatcherTest, AFolderRemovedIsIncompleteUntilItComesBack) {
  std::filesystem::remove_all(folder_);
  EXPECT_TRUE(watcher_.readEvents());
  EXPECT_FALSE(watcher_.complete());
  std::filesystem::create_directory(folder_);
  // The folder is back but the file is not: a retry is enough to make the watch complete, and the
  // file's creation is then noticed.
  watcher_.retry();
  EXPECT_TRUE(watcher_.complete());
  write(path_, "{}");
  EXPECT_TRUE(watcher_.readEvents());
}

TEST_F(FileWatcherTest, ALinkedFileWrittenInItsOwnFolderIsNoticed) {
  std::string elsewhere = folder_ + "-elsewhere";
  std::filesystem::create_directory(elsewhere);
  write(elsewhere + "/target.json", "{}");
  std::filesystem::remove(path_);
  std::filesystem::create_symlink(elsewhere + "/target.json", path_);
  // Reading here covers both the removal and the new link, and lets the watcher take up the link's
  // target before that is written.
  EXPECT_TRUE(watcher_.readEvents());
  // This write touches only the other folder; nothing changes in the folder that holds the link.
  write(elsewhere + "/target.json", R"({"c":3})");
  EXPECT_TRUE(watcher_.readEvents());
}

class LoopSourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/x11-loop-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    scratch_ = pattern;
    server_ = std::make_unique<XServer>(WindowManager::Bare, scratch_);
    if (!server_->ok()) GTEST_SKIP() << "no Xvfb";
    x11_ = X11Backend::open(server_->display().c_str(), "");
    ASSERT_NE(x11_, nullptr);
  }
  void TearDown() override {
    // The backend closes its connection before the server stops, as losing the server would end
    // the process.
    x11_.reset();
    server_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(scratch_, ignored);
  }
  std::string scratch_;
  std::unique_ptr<XServer> server_;
  std::unique_ptr<X11Backend> x11_;
};

TEST_F(LoopSourcesTest, AProcessEndWakesTheChangeTimerAndStaysEndedAfterItIsReaped) {
  // The child only waits and leaves by _exit, so it runs no test cleanup and never touches the X
  // connection it inherited.
  pid_t child = ::fork();
  if (child == 0) {
    ::pause();
    ::_exit(0);
  }
  std::unique_ptr<desktop::ProcessWatch> watch = x11_->desktop(*makeX11FocusAccessibility(*x11_), *makeNoSystemSettings()).processes.watch(child);
  int calls = 0;
  x11_->mainLoop().addChangeTimer(0.01, [&]() -> std::optional<double> {
    ++calls;
    return std::nullopt;
  });
  x11_->mainLoop().runOnce(0.1);  // the first call, an interval after the timer came
  EXPECT_FALSE(watch->ended());
  // The count before the kill is the baseline: the test wants a further timer call as well as an
  // ended watch.
  int before = calls;
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // The child is already reaped here, so the watch has to report the end without a process left to
  // look at. Each try turns the loop once, for nothing else runs it.
  tavisk::testing::waitFor([&] { x11_->mainLoop().runOnce(0.5); return watch->ended() && calls > before; }, 5);
  EXPECT_TRUE(watch->ended());
  EXPECT_GT(calls, before);
  // A watch begun on an id that no process has is ended from the start.
  EXPECT_TRUE(x11_->desktop(*makeX11FocusAccessibility(*x11_), *makeNoSystemSettings()).processes.watch(child)->ended());
}

// A watched file is the other side's answer: the change timer follows it at once rather than an
// interval after its last call, while an X event waits for the interval.
TEST_F(LoopSourcesTest, AWatchedFileChangeCallsTheChangeTimerWithoutWaitingOutTheInterval) {
  const std::string path = scratch_ + "/control.json";
  // The file exists before it is watched, so only the later publish counts as its change.
  std::ofstream(path) << "{}";
  X11MainLoop& loop = x11_->mainLoop();
  loop.watchFile(path);
  // Zero stands for never called.
  double calledAt = 0;
  // The interval of 30 is longer than the waits below, so a call within them can't come from the
  // interval running out.
  loop.addChangeTimer(30, [&]() -> std::optional<double> {
    calledAt = uptimeSeconds();
    return std::nullopt;
  });
  Display* display = x11_->connection().display();
  // Mapping a window on the backend's own connection supplies the X event, and the sync makes sure
  // the server has handled the request.
  XMapWindow(display, XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0));
  XSync(display, False);
  // Five turns of at most 0.05 give the event a chance to call the timer wrongly.
  for (int i = 0; i < 5; ++i) loop.runOnce(0.05);
  EXPECT_EQ(calledAt, 0) << "an X event called the timer before its interval";

  base::publishFile(path, R"({"armed":true})", "control.tmp", 0666);
  // The limit of 10 stays well under the interval of 30, so passing shows that the file made the
  // call.
  tavisk::testing::waitFor([&] { loop.runOnce(0.5); return calledAt > 0; }, 10);
  EXPECT_GT(calledAt, 0) << "the file's change waited for the interval";
}

}  // namespace
}  // namespace platform::x11
