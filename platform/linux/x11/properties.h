#pragma once

#include "x_types.h"

#include <optional>
#include <string>
#include <vector>

namespace platform::x11 {

// Small readers of window properties; each answers nothing (or empty) when the window is gone or
// the property is missing or of another kind.
bool hasProperty(Display* display, Window window, Atom property);
std::optional<long> cardinalProperty(Display* display, Window window, Atom property);
std::vector<Window> windowListProperty(Display* display, Window window, Atom property);
std::vector<Atom> atomListProperty(Display* display, Window window, Atom property);
std::optional<Window> windowProperty(Display* display, Window window, Atom property);
std::optional<std::string> utf8Property(Display* display, Window window, Atom property, Atom utf8String);
std::optional<std::string> textProperty(Display* display, Window window, Atom property);

}  // namespace platform::x11
