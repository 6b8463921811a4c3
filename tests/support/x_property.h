#pragma once

// Window properties read with Xlib alone: the fixtures look at the screen without the platform
// code under test. Each answers nothing (or empty) when the window is gone or the property is
// missing or of another type.

#include <X11/Xlib.h>

#include <optional>
#include <string>
#include <vector>

namespace tavisk::testing {

// The property's 32-bit items of the type (XA_WINDOW, XA_ATOM, XA_CARDINAL).
std::vector<unsigned long> propertyItems(Display* display, Window window, Atom property, Atom type);
// A UTF8_STRING property (_NET_WM_NAME).
std::optional<std::string> utf8Property(Display* display, Window window, Atom property);

}  // namespace tavisk::testing
