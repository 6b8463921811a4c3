// The guide window on a real X server (Xvfb), driven by the guide with a trust state the test
// controls.
#include "gtk_guide_window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <vector>

#include "gtk_main_loop.h"
#include "support/test_session.h"

namespace picker::guide {
namespace {

using Clock = std::chrono::steady_clock;

// Gives the test program one X server session. SetUp exports the session's variables before
// gtk_init_check, because GTK opens its display while it initialises; if the session fails to
// start, the ASSERT returns before GTK is touched.
class GuideDisplay : public ::testing::Environment {
 public:
  void SetUp() override {
    session_ = std::make_unique<tavisk::testing::TestSession>(tavisk::testing::TestSession::Display::Xvfb);
    ASSERT_TRUE(session_->ok()) << session_->error();
    session_->exportToEnvironment();
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  }
  void TearDown() override { session_.reset(); }

 private:
  std::unique_ptr<tavisk::testing::TestSession> session_;
};

// Registers during static initialisation, so before RUN_ALL_TESTS as googletest requires.
// Googletest takes ownership of the object, so nothing here deletes it.
const auto* const kDisplay = ::testing::AddGlobalTestEnvironment(new GuideDisplay);

// Answers whatever the test last put in trusted. The guide asks again at each refresh, so a flip
// shows at the next check; it starts out false, so launch() shows the missing state.
class FakeAccessibility : public platform::desktop::Accessibility {
 public:
  bool isTrusted() override { return trusted; }
  platform::desktop::FocusedElement focusedElement(pid_t) override { return {}; }
  bool trusted = false;
};

class FakeSettings : public platform::desktop::SystemSettings {
 public:
  bool openAccessibilitySettings() override {
    ++opened;
    return openable;
  }
  bool revealInFileViewer(const std::string& path) override {
    revealed.push_back(path);
    return true;
  }
  bool openable = true;
  int opened = 0;
  std::vector<std::string> revealed;
};

// Runs the GTK main loop until the condition holds, with a generous upper bound.
template <typename F>
bool pumpUntil(F condition, double timeoutSeconds = 20) {
  // Drains the events that are ready without blocking, then sleeps 10 ms, so timers and redraws go
  // on while the wait uses little processor time. The condition is evaluated again for the result,
  // so it has to bear being called twice in a row.
  auto deadline = Clock::now() + std::chrono::duration<double>(timeoutSeconds);
  while (!condition() && Clock::now() < deadline) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(10000);
  }
  return condition();
}

std::string labelText(GtkWidget* widget) {
  if (GTK_IS_BUTTON(widget)) return gtk_button_get_label(GTK_BUTTON(widget));
  return gtk_label_get_text(GTK_LABEL(widget));
}

bool dimmed(GtkWidget* widget) { return gtk_style_context_has_class(gtk_widget_get_style_context(widget), "dim-label"); }

// The pixel size and foreground colour a label's attributes give it.
struct LabelLook {
  int size = 0;
  bool hasColour = false;
  PangoColor colour{};
};

LabelLook lookOf(GtkWidget* widget) {
  LabelLook look;
  PangoAttrList* attributes = gtk_label_get_attributes(GTK_LABEL(widget));
  if (!attributes) return look;
  // The iterator starts on the first range of the text and is not advanced, so the look is that of
  // the label's beginning. The attribute list stays the label's; the iterator is ours and is
  // destroyed below.
  PangoAttrIterator* it = pango_attr_list_get_iterator(attributes);
  if (PangoAttribute* size = pango_attr_iterator_get(it, PANGO_ATTR_ABSOLUTE_SIZE)) {
    // Pango stores absolute sizes in 1/PANGO_SCALE of a pixel: 18 pixels are kept as 18 × 1024 =
    // 18432, which the division turns back into 18.
    look.size = reinterpret_cast<PangoAttrSize*>(size)->size / PANGO_SCALE;
  }
  if (PangoAttribute* colour = pango_attr_iterator_get(it, PANGO_ATTR_FOREGROUND)) {
    look.hasColour = true;
    look.colour = reinterpret_cast<PangoAttrColor*>(colour)->color;
  }
  pango_attr_iterator_destroy(it);
  return look;
}

// What a screenshot of the window holds: how many pixels differ from the most common colour (the
// background), and how many are close to the guide's green.
struct Shot {
  int width = 0;
  int height = 0;
  long inked = 0;
  long green = 0;
};

Shot screenshot(GtkWidget* window, const std::string& name) {
  Shot shot;
  GdkWindow* gdkWindow = gtk_widget_get_window(window);
  shot.width = gdk_window_get_width(gdkWindow);
  shot.height = gdk_window_get_height(gdkWindow);
  GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(gdkWindow, 0, 0, shot.width, shot.height);
  if (!pixbuf) return shot;
  std::filesystem::create_directories(ARTIFACT_DIR);
  gdk_pixbuf_save(pixbuf, (std::string(ARTIFACT_DIR) + "/" + name).c_str(), "png", nullptr, nullptr);
  const guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  // Rows may end in padding, so the next row is found by the stride and not by width × channels; a
  // fourth channel, if there is one, is stepped over.
  int stride = gdk_pixbuf_get_rowstride(pixbuf);
  int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const guchar* corner = pixels + 5 * stride + 5 * channels;  // inside the window, away from every element
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      const guchar* p = pixels + y * stride + x * channels;
      // The three channel differences are added up, so faint smoothing at glyph edges is not
      // counted: a grey 15 levels off the background sums to 45, one 25 levels off to 75.
      if (std::abs(p[0] - corner[0]) + std::abs(p[1] - corner[1]) + std::abs(p[2] - corner[2]) > 60) ++shot.inked;
      // 31, 110, 87 is kGrantedGreen on a 0–255 scale: 0.12 × 255 = 30.6, 0.43 × 255 = 109.65,
      // 0.34 × 255 = 86.7, each rounded.
      if (std::abs(p[0] - 31) + std::abs(p[1] - 110) + std::abs(p[2] - 87) < 30) ++shot.green;
    }
  }
  g_object_unref(pixbuf);
  return shot;
}

class GtkGuideWindowTest : public ::testing::Test {
 protected:
  // Connects the window to the guide before starting it, so that a click finds its handler.
  // Presenting a window does not wait for it to appear, so the loop is run until GTK reports it
  // mapped.
  void launch() {
    window.onAction([this](GuideAction action) { guide.perform(action); });
    window.onClose([this] { return guide.windowShouldClose(); });
    guide.applicationDidFinishLaunching();
    ASSERT_TRUE(pumpUntil([&] { return gtk_widget_get_mapped(window.window()); }));
  }
  GtkWidget* status() { return window.elementWithRole(ElementRole::Status); }
  GtkWidget* hint() { return window.elementWithRole(ElementRole::Hint); }

  FakeAccessibility accessibility;
  FakeSettings settings;
  platform::gtk::GtkMainLoop loop;
  GtkGuideWindow window;
  // Declared last: it holds references to the members above, and being destroyed first it can
  // still cancel its timer on a live loop.
  PermissionGuide guide{accessibility, settings, loop, window, "/opt/vexo/view-picker"};
};

TEST_F(GtkGuideWindowTest, ShowsEveryTextAtItsPlaceInItsSize) {
  launch();
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(window.window())), "Vexo 工作台 · 安装权限引导");
  EXPECT_FALSE(gtk_window_get_resizable(GTK_WINDOW(window.window())));
  GtkAllocation content;
  gtk_widget_get_allocation(window.content(), &content);
  EXPECT_EQ(content.width, 640);
  EXPECT_EQ(content.height, 480);
  for (std::size_t i = 0; i < kGuideLayout.size(); ++i) {
    const GuideElement& e = kGuideLayout[i];
    GtkWidget* widget = window.element(i);
    std::string expected = e.text;
    // The layout holds kStatusChecking here, but launch() has already run the first refresh with
    // trusted false.
    if (e.role == ElementRole::Status) expected = "辅助功能：尚未启用";
    if (e.role == ElementRole::Hint) expected = kHintMissing;
    if (e.role == ElementRole::ApplicationPath) expected = "/opt/vexo/view-picker";
    EXPECT_EQ(labelText(widget), expected) << i;
    int x = -1;
    int y = -1;
    ASSERT_TRUE(gtk_widget_translate_coordinates(widget, window.content(), 0, 0, &x, &y));
    EXPECT_EQ(x, e.x) << expected;
    // The layout measures from the bottom left and GTK from the top left. The heading with y 419
    // and height 30 has its top at 480 - 419 - 30 = 31.
    EXPECT_EQ(y, 480 - e.y - e.height) << expected;
    GtkAllocation box;
    gtk_widget_get_allocation(widget, &box);
    EXPECT_EQ(box.width, e.width) << expected;
    if (e.kind == ElementKind::Button) continue;
    EXPECT_EQ(lookOf(widget).size, e.fontSize) << expected;
    EXPECT_TRUE(gtk_label_get_line_wrap(GTK_LABEL(widget)));
    EXPECT_EQ(gtk_label_get_selectable(GTK_LABEL(widget)), e.kind == ElementKind::SelectableLabel) << expected;
  }
  EXPECT_TRUE(dimmed(status()));
  Shot shot;
  ASSERT_TRUE(pumpUntil([&] {
    shot = screenshot(window.window(), "guide-not-trusted.png");
    return shot.inked > 2000;
  })) << "the window stays blank: " << shot.inked << " inked pixels";
  EXPECT_EQ(shot.width, 640);
  EXPECT_EQ(shot.height, 480);
  EXPECT_EQ(shot.green, 0);
}

TEST_F(GtkGuideWindowTest, FollowsTheTrustStateOnItsOwnWithinTwoSeconds) {
  launch();
  accessibility.trusted = true;
  auto changed = Clock::now();
  ASSERT_TRUE(pumpUntil([&] { return labelText(status()) == "辅助功能：已启用"; }, 10));
  // The 2-second re-check saw it, not a click; allow for a loaded machine on the upper side.
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - changed).count(), 4.0);
  EXPECT_EQ(labelText(hint()), kHintHeld);
  EXPECT_FALSE(dimmed(status()));
  LabelLook look = lookOf(status());
  ASSERT_TRUE(look.hasColour);
  // Pango colours have 16 bits a channel; adding 0.5 before the cast rounds: 0.12 × 65535 = 7864.2
  // gives 7864, 0.34 × 65535 = 22281.9 gives 22282.
  EXPECT_EQ(look.colour.red, static_cast<guint16>(0.12 * 65535 + 0.5));
  EXPECT_EQ(look.colour.green, static_cast<guint16>(0.43 * 65535 + 0.5));
  EXPECT_EQ(look.colour.blue, static_cast<guint16>(0.34 * 65535 + 0.5));
  EXPECT_EQ(look.size, 18);
  Shot shot;
  EXPECT_TRUE(pumpUntil([&] {
    shot = screenshot(window.window(), "guide-trusted.png");
    return shot.green > 20;
  })) << "no green status drawn: " << shot.green;

  accessibility.trusted = false;
  ASSERT_TRUE(pumpUntil([&] { return labelText(status()) == "辅助功能：尚未启用"; }, 10));
  EXPECT_TRUE(dimmed(status()));
  // Going back has to drop the colour attribute, or the green would stay over the dimmed style.
  EXPECT_FALSE(lookOf(status()).hasColour);
  EXPECT_EQ(labelText(hint()), kHintMissing);
}

TEST_F(GtkGuideWindowTest, ButtonsOpenTheSettingsAndRevealTheProgram) {
  launch();
  // Indexes into kGuideLayout: 6 opens the settings, 7 reveals, 8 checks again. Reordering the
  // layout breaks these and the 9 used for finish below.
  GtkWidget* open = window.element(6);
  GtkWidget* reveal = window.element(7);
  GtkWidget* recheck = window.element(8);
  settings.openable = false;
  gtk_button_clicked(GTK_BUTTON(open));
  EXPECT_EQ(settings.opened, 1);
  EXPECT_EQ(labelText(hint()), kHintSettingsFailed);
  // The next check puts the state's own hint back.
  gtk_button_clicked(GTK_BUTTON(recheck));
  EXPECT_EQ(labelText(hint()), kHintMissing);
  settings.openable = true;
  gtk_button_clicked(GTK_BUTTON(open));
  EXPECT_EQ(labelText(hint()), kHintMissing);
  gtk_button_clicked(GTK_BUTTON(reveal));
  EXPECT_EQ(settings.revealed, std::vector<std::string>{"/opt/vexo/view-picker"});
}

TEST_F(GtkGuideWindowTest, FinishAndTheCloseButtonBothEndTheLoop) {
  for (bool viaClose : {false, true}) {
    // Each pass gets its own loop, window and guide, so the termination of the first cannot
    // satisfy the checks of the second.
    platform::gtk::GtkMainLoop ownLoop;
    GtkGuideWindow ownWindow;
    PermissionGuide ownGuide{accessibility, settings, ownLoop, ownWindow, "/opt/vexo/view-picker"};
    ownWindow.onAction([&](GuideAction action) { ownGuide.perform(action); });
    ownWindow.onClose([&] { return ownGuide.windowShouldClose(); });
    ownGuide.applicationDidFinishLaunching();
    ASSERT_TRUE(pumpUntil([&] { return gtk_widget_get_mapped(ownWindow.window()); }));
    GtkWidget* finish = ownWindow.element(9);
    if (viaClose) {
      // Queued before run(), the callback fires once the loop is turning, and G_SOURCE_REMOVE
      // makes it a single shot. The widget travels as the data pointer because a capturing lambda
      // does not convert to a C callback.
      g_idle_add([](gpointer w) -> gboolean {
        gtk_window_close(GTK_WINDOW(w));
        return G_SOURCE_REMOVE;
      }, ownWindow.window());
    } else {
      g_idle_add([](gpointer b) -> gboolean {
        gtk_button_clicked(GTK_BUTTON(b));
        return G_SOURCE_REMOVE;
      }, finish);
    }
    EXPECT_EQ(ownLoop.run(), 0);
    EXPECT_TRUE(ownLoop.terminated());
  }
}

}  // namespace
}  // namespace picker::guide
