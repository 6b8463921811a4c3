// The view-picker program's guide and permission-status modes on a private desktop session: an
// X server (Xvfb), a session bus and the accessibility bus it starts.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/child.h"
#include "support/environment.h"
#include "support/file_text.h"
#include "support/test_session.h"
#include "support/wait_for.h"

namespace {

using Clock = std::chrono::steady_clock;
using tavisk::testing::Child;
using tavisk::testing::exactEnvironment;
using tavisk::testing::fileText;
using tavisk::testing::TestSession;
using tavisk::testing::waitFor;

// view-picker with the arguments in exactly the environment; its output and errors in the files.
Child::Options viewPicker(std::vector<std::string> args, const std::vector<std::string>& environment,
                          const std::string& outPath, const std::string& errPath) {
  Child::Options options;
  options.args = {VIEW_PICKER};
  options.args.insert(options.args.end(), args.begin(), args.end());
  options.env = exactEnvironment(environment);
  options.outPath = outPath;
  options.errPath = errPath;
  options.group = base::ProcessGroup::Own;
  return options;
}

// Runs "--permission-status" in the environment and answers its accessibility number.
int permissionStatus(const std::vector<std::string>& environment, const std::string& dir) {
  std::string out = dir + "/status.out";
  Child status(viewPicker({"--permission-status"}, environment, out, dir + "/status.err"));
  if (status.wait(30) != 0) return -1;
  // With exceptions turned off, text that is not JSON parses to a discarded value, which
  // is_object() rejects. A missing key is inserted as null by operator[] and fails the integer
  // check, and so does true or false.
  nlohmann::json line = nlohmann::json::parse(fileText(out), nullptr, false);
  if (!line.is_object() || !line["accessibility"].is_number_integer()) return -1;
  return line["accessibility"].get<int>();
}

TEST(ViewPickerGuide, PermissionStatusReportsTheDesktopsAccessibilitySwitch) {
  TestSession session(TestSession::Display::Headless);
  ASSERT_TRUE(session.ok()) << session.error();
  ASSERT_TRUE(session.setAccessibilityEnabled(false));
  EXPECT_EQ(permissionStatus(session.environment(), session.home()), 0);
  ASSERT_TRUE(session.setAccessibilityEnabled(true));
  EXPECT_EQ(permissionStatus(session.environment(), session.home()), 1);

  // No session bus at all: not trusted, and no waiting for a bus that is not there.
  std::vector<std::string> noBus;
  for (const std::string& entry : session.environment()) {
    // rfind with start position 0 tests for a prefix. XDG_RUNTIME_DIR goes too, because D-Bus
    // clients can fall back to the socket named bus in that directory when no address is set.
    if (entry.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) == 0 || entry.rfind("XDG_RUNTIME_DIR=", 0) == 0) continue;
    noBus.push_back(entry);
  }
  auto start = Clock::now();
  EXPECT_EQ(permissionStatus(noBus, session.home()), 0);
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 10.0);
}

// A client of the test's X server.
class XClient {
 public:
  // XOpenDisplay answers null when it cannot connect; the methods that talk to the server use
  // display_ unchecked, so ok() has to be tested first.
  explicit XClient(const std::string& display) : display_(XOpenDisplay(display.c_str())) {}
  ~XClient() {
    if (display_) XCloseDisplay(display_);
  }
  bool ok() const { return display_ != nullptr; }

  // The top-level window whose _NET_WM_NAME is the title, or 0.
  Window windowTitled(const std::string& title) {
    // Looks at the root's direct children alone. That finds the window as long as no window
    // manager puts it inside a frame of its own.
    Window root = DefaultRootWindow(display_);
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (!XQueryTree(display_, root, &root, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
      XWindowAttributes attributes;
      // A window that is not yet viewable is passed over, so a hit can be photographed: XGetImage
      // needs a viewable window.
      if (!XGetWindowAttributes(display_, children[i], &attributes) || attributes.map_state != IsViewable) continue;
      if (nameOf(children[i]) == title) found = children[i];
    }
    if (children) XFree(children);
    return found;
  }

  // Asks the window to close, as a window manager's close button does.
  void close(Window window) {
    XEvent event{};
    // This is the WM_DELETE_WINDOW message of the window manager protocols: format 32 makes the
    // data an array of longs, with the protocol's atom first and the timestamp second. GTK turns
    // it into the window's delete event.
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server sends the event to the client that created the window.
    XSendEvent(display_, window, False, NoEventMask, &event);
    // Xlib buffers requests, and without the flush the message could sit here while the test waits
    // for the program to end.
    XFlush(display_);
  }

  // Saves the window's picture and counts its green pixels (the status line when trusted) and
  // the pixels that differ from its top-left corner (anything drawn at all).
  struct Shot {
    long inked = 0;
    long green = 0;
  };
  Shot screenshot(Window window, const std::string& path) {
    Shot shot;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display_, window, &attributes)) return shot;
    XImage* image = XGetImage(display_, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image) return shot;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, image->width, image->height);
    auto* data = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(surface));
    // Cairo gives the stride in bytes, while data is indexed in 32-bit pixels: a 2560-byte row is
    // 640 entries.
    int stride = cairo_image_surface_get_stride(surface) / 4;
    unsigned long corner = XGetPixel(image, 5, 5);
    for (int y = 0; y < image->height; ++y) {
      for (int x = 0; x < image->width; ++x) {
        unsigned long p = XGetPixel(image, x, y);
        // CAIRO_FORMAT_RGB24 keeps red, green and blue in the low 24 bits and leaves the top byte
        // unused, so a pixel with red in bits 16 to 23 is copied without reordering.
        data[y * stride + x] = static_cast<std::uint32_t>(p & 0xffffff);
        int r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
        int cr = (corner >> 16) & 0xff, cg = (corner >> 8) & 0xff, cb = corner & 0xff;
        if (std::abs(r - cr) + std::abs(g - cg) + std::abs(b - cb) > 60) ++shot.inked;
        // The guide's green in 8-bit channels, 0.43 × 255 = 109.65 being 110; a sum of differences
        // below 30 also admits slightly smoothed glyph pixels.
        if (std::abs(r - 31) + std::abs(g - 110) + std::abs(b - 87) < 30) ++shot.green;
      }
    }
    // Cairo must be told that the pixels were written directly before it reads them for the PNG.
    cairo_surface_mark_dirty(surface);
    cairo_surface_write_to_png(surface, path.c_str());
    cairo_surface_destroy(surface);
    XDestroyImage(image);
    return shot;
  }

 private:
  std::string nameOf(Window window) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* value = nullptr;
    std::string name;
    // The length is counted in 32-bit units, so up to 4096 bytes of the title are read. A window
    // without the property leaves the name empty.
    if (XGetWindowProperty(display_, window, XInternAtom(display_, "_NET_WM_NAME", False), 0, 1024, False,
                           XInternAtom(display_, "UTF8_STRING", False), &type, &format, &items, &after,
                           &value) == Success &&
        value) {
      name.assign(reinterpret_cast<char*>(value), items);
      XFree(value);
    }
    return name;
  }

  Display* display_;
};

TEST(ViewPickerGuide, TheGuideShowsFollowsTheSwitchAndEndsWhenClosed) {
  TestSession session(TestSession::Display::Xvfb);
  ASSERT_TRUE(session.ok()) << session.error();
  ASSERT_TRUE(session.setAccessibilityEnabled(true));
  std::filesystem::create_directories(ARTIFACT_DIR);
  Child guide(viewPicker({"--permissions"}, session.environment(), session.home() + "/guide.out",
                         session.home() + "/guide.err"));
  ASSERT_GT(guide.pid(), 0);
  XClient x(session.display());
  ASSERT_TRUE(x.ok());
  Window window = 0;
  ASSERT_TRUE(waitFor([&] { return (window = x.windowTitled("Vexo 工作台 · 安装权限引导")) != 0; }))
      << fileText(session.home() + "/guide.err");

  XClient::Shot shot;
  EXPECT_TRUE(waitFor([&] {
    shot = x.screenshot(window, std::string(ARTIFACT_DIR) + "/view-picker-guide-trusted.png");
    return shot.inked > 2000 && shot.green > 20;
  })) << shot.inked << " inked, " << shot.green << " green";

  // Switching accessibility off turns the green status back to the dimmed one by itself.
  ASSERT_TRUE(session.setAccessibilityEnabled(false));
  EXPECT_TRUE(waitFor([&] {
    shot = x.screenshot(window, std::string(ARTIFACT_DIR) + "/view-picker-guide-not-trusted.png");
    // A blank or failed picture has no green either, so the ink count has to show that the window
    // was really drawn.
    return shot.inked > 2000 && shot.green == 0;
  })) << shot.inked << " inked, " << shot.green << " green";

  x.close(window);
  // Closing goes through windowShouldClose() and finish(), which ends the loop with 0, the value
  // that runPermissionGuide() then answers.
  EXPECT_EQ(guide.wait(30), 0) << fileText(session.home() + "/guide.err");
}

}  // namespace
