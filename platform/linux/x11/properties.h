#pragma once

#include "x_types.h"

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace platform::x11 {

// Small readers of window properties; each answers nothing (or empty) when the window is gone or
// the property is missing or of another kind.
bool hasProperty(Display* display, Window window, Atom property);
std::optional<long> cardinalProperty(Display* display, Window window, Atom property);
std::vector<long> cardinalListProperty(Display* display, Window window, Atom property);
std::vector<Window> windowListProperty(Display* display, Window window, Atom property);
std::vector<Atom> atomListProperty(Display* display, Window window, Atom property);
std::optional<Window> windowProperty(Display* display, Window window, Atom property);
std::optional<std::string> utf8Property(Display* display, Window window, Atom property, Atom utf8String);
std::optional<std::string> textProperty(Display* display, Window window, Atom property);
// A text property's first string, turned into UTF-8 from whatever encoding the client chose
// (STRING, COMPOUND_TEXT, UTF8_STRING) by Xlib's own conversion.
// `bytes` holds `items` items of `format` bits in `encoding`, and a NUL after them.
std::optional<std::string> utf8FromTextProperty(Display* display, unsigned char* bytes, Atom encoding, int format,
                                                unsigned long items);

// The process that created the window: asked of the X server (X Resource extension) when it has
// it, since any client's window can be asked; else the window's own _NET_WM_PID.
std::optional<pid_t> windowOwnerPid(Display* display, Window window, bool serverHasXRes, Atom netWmPid);

}  // namespace platform::x11
