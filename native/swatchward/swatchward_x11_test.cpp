// The shipped guard in a real GTK process on an X server, with and without a window manager: the
// test process is the host, opens colour chooser dialogs the ways WebKitGTK and applications do,
// and looks at the screen through a connection of its own.
#include <gtest/gtest.h>
// After GoogleTest: Xlib defines None, which GoogleTest uses as a name.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "guard_library.h"
#include "support/child.h"
#include "support/desktop_fixture.h"
#include "support/x11_probe.h"
#include "support/x_server.h"

namespace {

using tavisk::testing::Child;
using tavisk::testing::DesktopFixture;
using tavisk::testing::WindowManager;
using tavisk::testing::X11Probe;

const GuardLibrary& guardLibrary() { return loadGuardLibrary(SWATCHWARD_PATH); }

// Runs the GTK main loop for a while, or until the condition holds.
bool pumpUntil(const std::function<bool()>& condition, double seconds) {
  const double deadline = platform::uptimeSeconds() + seconds;
  while (platform::uptimeSeconds() < deadline) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (condition && condition()) return true;
    g_usleep(10'000);
  }
  return condition && condition();
}

void pump(double seconds) { pumpUntil(nullptr, seconds); }

// How a host brings a colour dialog up.
enum class Opening { Show, Present, PresentWithTime, ShowAll, SetVisible };

void open(GtkWidget* dialog, Opening how) {
  switch (how) {
    case Opening::Show: gtk_widget_show(dialog); break;  // WebKitGTK's default colour chooser
    case Opening::Present: gtk_window_present(GTK_WINDOW(dialog)); break;
    case Opening::PresentWithTime: gtk_window_present_with_time(GTK_WINDOW(dialog), GDK_CURRENT_TIME); break;
    case Opening::ShowAll: gtk_widget_show_all(dialog); break;
    case Opening::SetVisible: gtk_widget_set_visible(dialog, TRUE); break;
  }
}

struct DialogResult {
  int response = 0;
  GdkRGBA colour{};
};

void onResponse(GtkDialog* dialog, int response, gpointer data) {
  auto* result = static_cast<DialogResult*>(data);
  result->response = response;
  gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(dialog), &result->colour);
}

GtkWidget* findWidget(GtkWidget* widget, const std::function<bool(GtkWidget*)>& match) {
  if (match(widget)) return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  GtkWidget* found = nullptr;
  for (GList* c = children; c != nullptr && found == nullptr; c = c->next) {
    found = findWidget(GTK_WIDGET(c->data), match);
  }
  g_list_free(children);
  return found;
}

class GuardOnDesktop : public DesktopFixture {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(startDesktop("swatchward-x11"));
    ASSERT_TRUE(useDisplay(server_->display()));
    ASSERT_NE(guardLibrary().begin, nullptr) << dlerror();
    guard().end();
    host_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(host_), "Host");
    gtk_window_set_default_size(GTK_WINDOW(host_), 400, 300);
    gtk_window_move(GTK_WINDOW(host_), 20, 20);
    gtk_widget_show(host_);
    ASSERT_TRUE(pumpUntil([&] { return probe_->viewable(xid(host_)); }, 10));
  }

  void TearDown() override {
    guard().end();
    // Every toplevel goes, also those GTK made itself (a colour button's dialog).
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* w = toplevels; w != nullptr; w = w->next) gtk_widget_destroy(GTK_WIDGET(w->data));
    g_list_free(toplevels);
    pump(0.1);
    // GDK ends the process when its server goes away under it: close the display first.
    if (display_) gdk_display_close(display_);
    display_ = nullptr;
    stopDesktop();
  }

  // GTK is initialised once per process; each test's own server becomes the default display.
  bool useDisplay(const std::string& name) {
    static bool initialised = false;
    if (!initialised) {
      // No session bus: GIO would start one tied to the first server, and its end at that server's
      // end would terminate this process. Settings stay in memory, accessibility off.
      ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
      ::setenv("GSETTINGS_BACKEND", "memory", 1);
      ::setenv("NO_AT_BRIDGE", "1", 1);
      ::setenv("DISPLAY", name.c_str(), 1);
      initialised = gtk_init_check(nullptr, nullptr);
      display_ = gdk_display_get_default();
      return initialised;
    }
    display_ = gdk_display_open(name.c_str());
    if (display_ == nullptr) return false;
    gdk_display_manager_set_default_display(gdk_display_manager_get(), display_);
    return true;
  }

  static const GuardLibrary& guard() { return guardLibrary(); }

  GtkWidget* colourDialog(const char* title) {
    return gtk_color_chooser_dialog_new(title, GTK_WINDOW(host_));
  }

  static unsigned long xid(GtkWidget* window) {
    GdkWindow* gdk = gtk_widget_get_window(window);
    return gdk != nullptr ? gdk_x11_window_get_xid(gdk) : 0;
  }

  // Whether the probe sees the window on screen (a never realised window is not).
  bool onScreen(GtkWidget* window) {
    pump(0.05);
    const unsigned long id = xid(window);
    return id != 0 && probe_->viewable(id);
  }

  bool waitOnScreen(GtkWidget* window, bool wanted, double seconds = 10) {
    return pumpUntil([&] { return onScreen(window) == wanted; }, seconds);
  }

  // The user, through xdotool: a click at a point of the window's client area.
  void click(GtkWidget* inWindow, GtkWidget* widget) {
    int x = 0;
    int y = 0;
    GtkAllocation size;
    gtk_widget_get_allocation(widget, &size);
    ASSERT_TRUE(gtk_widget_translate_coordinates(widget, inWindow, size.width / 2, size.height / 2, &x, &y));
    auto origin = probe_->rootGeometry(xid(inWindow));
    ASSERT_TRUE(origin.has_value());
    xdotool({"mousemove", std::to_string(origin->x + x), std::to_string(origin->y + y), "click", "1"});
  }

  // xdotool, then this process's main loop for the events it caused.
  void xdotool(std::vector<std::string> args) {
    DesktopFixture::xdotool(std::move(args));
    pump(0.2);
  }

  // Picks a colour of the palette and presses Select, as a user would.
  DialogResult chooseFirstColour(GtkWidget* dialog) {
    DialogResult result;
    g_signal_connect(dialog, "response", G_CALLBACK(onResponse), &result);
    GtkWidget* swatch = findWidget(dialog, [](GtkWidget* w) {
      return std::string(G_OBJECT_TYPE_NAME(w)) == "GtkColorSwatch" && gtk_widget_get_mapped(w);
    });
    GtkWidget* select = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    EXPECT_NE(swatch, nullptr);
    EXPECT_NE(select, nullptr);
    if (swatch == nullptr || select == nullptr) return result;
    click(dialog, swatch);
    click(dialog, select);
    pumpUntil([&] { return result.response != 0; }, 10);
    g_signal_handlers_disconnect_by_data(dialog, &result);
    return result;
  }

  std::string artifact(const std::string& name) {
    std::filesystem::create_directories(ARTIFACT_DIR);
    return std::string(ARTIFACT_DIR) + "/" + wmName(GetParam()) + "-" + name;
  }

  // The window as the probe sees it on screen, kept as name.png.
  void screenshot(GtkWidget* window, const std::string& name) {
    auto box = probe_->rootGeometry(xid(window));
    ASSERT_TRUE(box.has_value());
    const std::string ppm = artifact(name + ".ppm");
    EXPECT_GT(probe_->lightPixels(*box, ppm), 100) << "the window shows something";
    GdkPixbuf* picture = gdk_pixbuf_new_from_file(ppm.c_str(), nullptr);
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(gdk_pixbuf_save(picture, artifact(name + ".png").c_str(), "png", nullptr, nullptr));
    g_object_unref(picture);
    std::filesystem::remove(ppm);
  }

  GdkDisplay* display_ = nullptr;
  GtkWidget* host_ = nullptr;
};

struct Way {
  const char* name;
  Opening how;
};

TEST_P(GuardOnDesktop, EveryWayOfOpeningIsHeldBackAndCountedThenGoesThroughAfterTheGuard) {
  const Way ways[] = {{"show", Opening::Show}, {"present", Opening::Present},
      {"present_with_time", Opening::PresentWithTime}, {"show_all", Opening::ShowAll},
      {"set_visible", Opening::SetVisible}};
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    GtkWidget* dialog = colourDialog(way.name);
    DialogResult answer;
    g_signal_connect(dialog, "response", G_CALLBACK(onResponse), &answer);
    const std::int64_t before = guard().blocked();
    ASSERT_EQ(guard().begin(3), 1);
    open(dialog, way.how);
    open(dialog, way.how);
    EXPECT_FALSE(waitOnScreen(dialog, true, 0.5)) << "held back";
    EXPECT_EQ(answer.response, GTK_RESPONSE_DELETE_EVENT) << "the owner learns the dialog was closed";
    g_signal_handlers_disconnect_by_data(dialog, &answer);
    EXPECT_TRUE(probe_->viewableNamed(way.name).empty());
    EXPECT_FALSE(gtk_widget_get_visible(dialog));
    EXPECT_EQ(guard().blocked() - before, 2) << "each attempt counted";
    EXPECT_EQ(guard().visible(), 0);

    guard().end();
    open(dialog, way.how);
    EXPECT_TRUE(waitOnScreen(dialog, true)) << "outside the guard the dialog comes up";
    EXPECT_EQ(guard().visible(), 1);
    EXPECT_EQ(guard().blocked() - before, 2) << "calls outside the guard are not counted";
    gtk_widget_hide(dialog);
    EXPECT_TRUE(waitOnScreen(dialog, false));
  }
}

TEST_P(GuardOnDesktop, AfterTheGuardTheDialogWorksForTheUser) {
  GtkWidget* dialog = colourDialog("Choose a colour");
  GdkRGBA white{1, 1, 1, 1};
  gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(dialog), &white);
  ASSERT_EQ(guard().begin(0.5), 1);
  gtk_widget_show(dialog);
  EXPECT_FALSE(waitOnScreen(dialog, true, 0.3));
  screenshot(host_, "host-while-guarded");
  pump(0.3);
  EXPECT_EQ(guard().active(), 0) << "the deadline passed";

  gtk_widget_show(dialog);
  ASSERT_TRUE(waitOnScreen(dialog, true));
  pump(0.5);
  screenshot(dialog, "dialog-after-guard");
  const DialogResult chosen = chooseFirstColour(dialog);
  EXPECT_EQ(chosen.response, GTK_RESPONSE_OK);
  EXPECT_FALSE(gdk_rgba_equal(&chosen.colour, &white)) << "the colour of the palette was taken";
}

TEST_P(GuardOnDesktop, ADialogAlreadyOpenIsOrderedOutAndHidingIsNeverCounted) {
  GtkWidget* dialog = colourDialog("Open before");
  DialogResult answer;
  g_signal_connect(dialog, "response", G_CALLBACK(onResponse), &answer);
  gtk_window_present(GTK_WINDOW(dialog));
  ASSERT_TRUE(waitOnScreen(dialog, true));
  ASSERT_EQ(guard().visible(), 1);
  const std::int64_t before = guard().blocked();

  ASSERT_EQ(guard().hold(1), 1);
  EXPECT_TRUE(waitOnScreen(dialog, false)) << "the guard takes it off screen";
  EXPECT_EQ(answer.response, GTK_RESPONSE_DELETE_EVENT);
  g_signal_handlers_disconnect_by_data(dialog, &answer);
  EXPECT_EQ(guard().visible(), 0);
  gtk_widget_hide(dialog);
  gtk_widget_unmap(dialog);
  EXPECT_EQ(guard().blocked(), before);

  gtk_window_present(GTK_WINDOW(dialog));
  EXPECT_FALSE(waitOnScreen(dialog, true, 0.5));
  EXPECT_EQ(guard().blocked(), before + 1);
  guard().end();
  gtk_window_present(GTK_WINDOW(dialog));
  EXPECT_TRUE(waitOnScreen(dialog, true));
}

TEST_P(GuardOnDesktop, OtherDialogsAndWindowsAreUntouchedWhileTheColourButtonsDialogIsHeld) {
  ASSERT_EQ(guard().hold(1), 1);
  const std::int64_t before = guard().blocked();
  GtkWidget* plain = gtk_dialog_new_with_buttons("Plain dialog", GTK_WINDOW(host_), GTK_DIALOG_DESTROY_WITH_PARENT,
      "_OK", GTK_RESPONSE_OK, nullptr);
  GtkWidget* message = gtk_message_dialog_new(GTK_WINDOW(host_), GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_INFO,
      GTK_BUTTONS_OK, "Message");
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Another window");
  gtk_widget_show(plain);
  gtk_window_present(GTK_WINDOW(message));
  gtk_widget_show_all(window);
  for (GtkWidget* w : {plain, message, window}) EXPECT_TRUE(waitOnScreen(w, true));
  EXPECT_EQ(guard().blocked(), before);

  // A colour button opens the same dialog class, as the application's own colour picker would.
  GtkWidget* button = gtk_color_button_new();
  gtk_container_add(GTK_CONTAINER(window), button);
  gtk_widget_show(button);
  pump(0.2);
  g_signal_emit_by_name(button, "clicked");
  pump(0.5);
  EXPECT_EQ(guard().blocked(), before + 1);
  EXPECT_EQ(guard().visible(), 0);
  for (GtkWidget* w : {plain, message, window}) EXPECT_TRUE(onScreen(w));
}

// A modal run in a nested main loop: while guarded nothing comes up and the run ends as if the
// user had closed the dialog, so the host never waits on a dialog it cannot see; afterwards the
// run shows the dialog, and a guard begun while it is up takes it down and ends the run the same way.
TEST_P(GuardOnDesktop, AModalRunIsHeldBackAndAnswered) {
  GtkWidget* dialog = colourDialog("Modal colours");
  struct Watch {
    X11Probe* probe;
    GtkWidget* dialog;
    bool sawOnScreen = false;
    int ticks = 0;
  } watch{probe_.get(), dialog};
  const auto beginWhenSeen = [](gpointer data) -> gboolean {
    auto* w = static_cast<Watch*>(data);
    w->sawOnScreen = w->sawOnScreen || w->probe->viewable(xid(w->dialog));
    if (w->sawOnScreen) {
      guard().begin(1);
      return G_SOURCE_REMOVE;
    }
    // A run nobody ends would hang the test: end it the way the host could.
    if (++w->ticks < 100) return G_SOURCE_CONTINUE;
    gtk_dialog_response(GTK_DIALOG(w->dialog), GTK_RESPONSE_CANCEL);
    return G_SOURCE_REMOVE;
  };

  const std::int64_t before = guard().blocked();
  ASSERT_EQ(guard().hold(1), 1);
  const guint watching = g_timeout_add(50, beginWhenSeen, &watch);
  EXPECT_EQ(gtk_dialog_run(GTK_DIALOG(dialog)), GTK_RESPONSE_DELETE_EVENT);
  EXPECT_FALSE(watch.sawOnScreen);
  EXPECT_EQ(guard().blocked(), before + 1);
  g_source_remove(watching);

  guard().end();
  watch = Watch{probe_.get(), dialog};
  g_timeout_add(50, beginWhenSeen, &watch);
  EXPECT_EQ(gtk_dialog_run(GTK_DIALOG(dialog)), GTK_RESPONSE_DELETE_EVENT);
  EXPECT_TRUE(watch.sawOnScreen);
  EXPECT_TRUE(waitOnScreen(dialog, false));
  EXPECT_EQ(guard().blocked(), before + 1);
}

// The policy's clock is the real one here: hold outlives deadlines, letting go leaves two seconds,
// end is at once.
TEST_P(GuardOnDesktop, HoldReleaseAndEndFollowTheRealClock) {
  GtkWidget* dialog = colourDialog("Timed");
  ASSERT_EQ(guard().hold(1), 1);
  pump(2.3);
  EXPECT_EQ(guard().active(), 1) << "held past the two-second deadline";
  gtk_widget_show(dialog);
  EXPECT_FALSE(waitOnScreen(dialog, true, 0.3));

  ASSERT_EQ(guard().hold(1), 1);
  const double released = platform::uptimeSeconds();
  ASSERT_EQ(guard().hold(0), 1);
  pump(1.0);
  gtk_widget_show(dialog);
  EXPECT_FALSE(waitOnScreen(dialog, true, 0.3)) << "the tail still holds";
  EXPECT_TRUE(pumpUntil([&] { return guard().active() == 0; }, 2));
  EXPECT_GE(platform::uptimeSeconds() - released, 2.0);
  gtk_widget_show(dialog);
  EXPECT_TRUE(waitOnScreen(dialog, true));
  gtk_widget_hide(dialog);
  ASSERT_TRUE(waitOnScreen(dialog, false));

  ASSERT_EQ(guard().hold(1), 1);
  guard().end();
  EXPECT_EQ(guard().active(), 0);
  gtk_widget_show(dialog);
  EXPECT_TRUE(waitOnScreen(dialog, true));
}

TEST_P(GuardOnDesktop, ArmingOffTheMainThreadIsRefusedAndInstallsNothing) {
  const auto hooked = [] {
    auto* colour = static_cast<GtkWidgetClass*>(g_type_class_ref(GTK_TYPE_COLOR_CHOOSER_DIALOG));
    auto* window = static_cast<GtkWidgetClass*>(g_type_class_ref(GTK_TYPE_WINDOW));
    return colour->show != window->show;
  };
  // Each test runs in a process of its own under ctest; run together, an earlier one installed it.
  const bool hookedBefore = hooked();
  std::thread([] {
    EXPECT_EQ(guard().begin(3), 0);
    EXPECT_EQ(guard().hold(1), 0);
  }).join();
  EXPECT_EQ(guard().active(), 0);
  EXPECT_EQ(hooked(), hookedBefore);
  GtkWidget* dialog = colourDialog("Unguarded");
  gtk_widget_show(dialog);
  EXPECT_TRUE(waitOnScreen(dialog, true));

  ASSERT_EQ(guard().begin(1), 1);
  EXPECT_TRUE(hooked());
  EXPECT_TRUE(waitOnScreen(dialog, false));
  std::thread([] { EXPECT_EQ(guard().hold(0), 0); }).join();
  EXPECT_EQ(guard().active(), 1);
}

// Another process's colour dialog stays up while this host is guarded.
TEST_P(GuardOnDesktop, AnotherProcesssColourDialogIsUnaffected) {
  ASSERT_EQ(guard().hold(1), 1);
  Child other({{"/proc/self/exe", "--gtest_also_run_disabled_tests", "--gtest_filter=OtherProcess.DISABLED_ShowsAColourDialog"},
      {{"DISPLAY", server_->display()}}, false, false, scratch_ + "/other.err", {}});
  EXPECT_TRUE(pumpUntil([&] { return !probe_->viewableNamed("Other process colours").empty(); }, 20));
  EXPECT_EQ(guard().active(), 1);
  other.kill(SIGTERM);
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, GuardOnDesktop, ::testing::Values(WindowManager::Openbox, WindowManager::Bare),
    [](const auto& row) { return wmName(row.param); });

// Run by the test above as a process of its own.
TEST(OtherProcess, DISABLED_ShowsAColourDialog) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  GtkWidget* dialog = gtk_color_chooser_dialog_new("Other process colours", nullptr);
  gtk_widget_show(dialog);
  pump(30);
}

// A host without a display: the guard loads, arms and answers, and nothing crashes.
TEST(GuardWithoutDisplay, LoadsAndAnswers) {
  Child alone({{"/proc/self/exe", "--gtest_also_run_disabled_tests", "--gtest_filter=GuardWithoutDisplay.DISABLED_Alone"},
      {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, false, false, "", {}});
  EXPECT_EQ(alone.wait(30), 0);
}

TEST(GuardWithoutDisplay, DISABLED_Alone) {
  ASSERT_FALSE(gtk_init_check(nullptr, nullptr));
  const GuardLibrary& guard = guardLibrary();
  ASSERT_NE(guard.begin, nullptr);
  EXPECT_EQ(guard.begin(1), 1);
  EXPECT_EQ(guard.active(), 1);
  EXPECT_EQ(guard.visible(), 0);
  EXPECT_EQ(guard.hold(1), 1);
  guard.end();
  EXPECT_EQ(guard.active(), 0);
  EXPECT_EQ(guard.blocked(), 0);
}

}  // namespace
