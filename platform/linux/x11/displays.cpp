#include "displays.h"

#include <X11/Xlib.h>

#include <X11/extensions/Xrandr.h>

namespace platform::x11 {

namespace {
constexpr std::uint32_t kWholeRootId = 1;
}

const std::vector<X11Displays::Output>& X11Displays::outputs() {
  if (outputsRead_ != connection_.layoutChanges()) {
    outputs_ = readOutputs();
    outputsRead_ = connection_.layoutChanges();
  }
  return outputs_;
}

std::vector<X11Displays::Output> X11Displays::readOutputs() {
  Display* display = connection_.display();
  std::vector<Output> found;
  if (connection_.hasRandR()) {
    RROutput primary = XRRGetOutputPrimary(display, connection_.root());
    if (XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, connection_.root())) {
      for (int i = 0; i < resources->noutput; ++i) {
        XRROutputInfo* info = XRRGetOutputInfo(display, resources, resources->outputs[i]);
        if (info && info->crtc != None) {
          if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, info->crtc)) {
            if (crtc->width > 0 && crtc->height > 0) {
              Output output{static_cast<std::uint32_t>(resources->outputs[i]),
                            Rect{static_cast<double>(crtc->x), static_cast<double>(crtc->y),
                                 static_cast<double>(crtc->width), static_cast<double>(crtc->height)}};
              // The primary output leads the list: it is the main display.
              if (resources->outputs[i] == primary) {
                found.insert(found.begin(), output);
              } else {
                found.push_back(output);
              }
            }
            XRRFreeCrtcInfo(crtc);
          }
        }
        if (info) XRRFreeOutputInfo(info);
      }
      XRRFreeScreenResources(resources);
    }
  }
  if (found.empty()) {
    found.push_back(Output{kWholeRootId, Rect{0, 0, static_cast<double>(DisplayWidth(display, connection_.screen())),
                                              static_cast<double>(DisplayHeight(display, connection_.screen()))}});
  }
  return found;
}

std::uint32_t X11Displays::mainDisplayId() { return outputs().front().id; }

Rect X11Displays::displayBounds(std::uint32_t displayId) {
  for (const Output& output : outputs()) {
    if (output.id != displayId) continue;
    Point topLeft = connection_.rootToTopLeft(Point{output.inRoot.x, output.inRoot.y});
    return Rect{topLeft.x, topLeft.y, output.inRoot.width, output.inRoot.height};
  }
  return Rect{};
}

std::vector<desktop::Screen> X11Displays::screens() {
  std::vector<desktop::Screen> list;
  for (const Output& output : outputs()) {
    Point lowerLeft = connection_.rootToBottomLeft(Point{output.inRoot.x, output.inRoot.y + output.inRoot.height});
    list.push_back(desktop::Screen{Rect{lowerLeft.x, lowerLeft.y, output.inRoot.width, output.inRoot.height}, output.id});
  }
  return list;
}

X11Pointer::X11Pointer(Connection& connection) : connection_(connection) {
  observer_ = connection_.addObserver([this](XEvent& event) { observe(event); });
}

X11Pointer::~X11Pointer() { connection_.removeObserver(observer_); }

void X11Pointer::observe(const XEvent& event) {
  switch (event.type) {
    case EnterNotify:
      if (!connection_.ownsWindow(event.xcrossing.window) || !event.xcrossing.same_screen) return;
      over_ = event.xcrossing.window;
      inRoot_ = Point{static_cast<double>(event.xcrossing.x_root), static_cast<double>(event.xcrossing.y_root)};
      return;
    case MotionNotify:
      if (!connection_.ownsWindow(event.xmotion.window) || !event.xmotion.same_screen) return;
      over_ = event.xmotion.window;
      inRoot_ = Point{static_cast<double>(event.xmotion.x_root), static_cast<double>(event.xmotion.y_root)};
      return;
    case LeaveNotify:
      if (event.xcrossing.window == over_) over_ = 0;
      return;
    case UnmapNotify:
      if (event.xunmap.window == over_) over_ = 0;
      return;
    case DestroyNotify:
      if (event.xdestroywindow.window == over_) over_ = 0;
      return;
    default:
      return;
  }
}

desktop::Point X11Pointer::location() {
  if (over_ != 0) return connection_.rootToBottomLeft(inRoot_);
  Window root = None;
  Window child = None;
  int rootX = 0;
  int rootY = 0;
  int winX = 0;
  int winY = 0;
  unsigned mask = 0;
  XQueryPointer(connection_.display(), connection_.root(), &root, &child, &rootX, &rootY, &winX, &winY, &mask);
  return connection_.rootToBottomLeft(Point{static_cast<double>(rootX), static_cast<double>(rootY)});
}

}  // namespace platform::x11
