/*
 * Reads typed values off X windows, asking the server afresh on each call and keeping nothing in
 * between. The number, window and atom readers go through longItems, which checks type and format
 * and copies the items out before freeing Xlib's buffer. The string readers fetch their own bytes,
 * and textProperty passes them to utf8FromTextProperty for conversion. windowOwnerPid tries the X
 * Resource extension first and falls back to a cardinal property.
 */
#include "properties.h"

#include <X11/Xlib.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>

namespace platform::x11 {

namespace {

// One property as 32-bit items (longs on the client side, as Xlib hands them over).
std::vector<long> longItems(Display* display, Window window, Atom property, Atom type) {
  Atom actualType = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::vector<long> items;
  // The length counts 32-bit units, so one call brings at most 4096 items; a longer list yields
  // its first 4096.
  if (XGetWindowProperty(display, window, property, 0, 4096, False, type, &actualType, &format, &count, &after, &data) !=
      Success) {
    return items;
  }
  // On a type mismatch Xlib still returns Success but reports the real type and no items, so the
  // type is compared here. Format 32 arrives as an array of long, 8 bytes each on 64-bit Linux,
  // hence the cast to long and not to a 32-bit type.
  if (data && actualType == type && format == 32) {
    const long* values = reinterpret_cast<const long*>(data);
    items.assign(values, values + count);
  }
  if (data) XFree(data);
  return items;
}

}  // namespace

bool hasProperty(Display* display, Window window, Atom property) {
  Atom actualType = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  // A length of zero fetches no content, only the type. A missing property reports None, so one
  // that exists but is empty still counts as present.
  if (XGetWindowProperty(display, window, property, 0, 0, False, AnyPropertyType, &actualType, &format, &count, &after,
                         &data) != Success) {
    return false;
  }
  if (data) XFree(data);
  return actualType != None;
}

std::optional<long> cardinalProperty(Display* display, Window window, Atom property) {
  std::vector<long> items = longItems(display, window, property, XA_CARDINAL);
  if (items.empty()) return std::nullopt;
  return items.front();
}

std::vector<long> cardinalListProperty(Display* display, Window window, Atom property) {
  return longItems(display, window, property, XA_CARDINAL);
}

std::vector<Window> windowListProperty(Display* display, Window window, Atom property) {
  std::vector<long> items = longItems(display, window, property, XA_WINDOW);
  return std::vector<Window>(items.begin(), items.end());
}

std::vector<Atom> atomListProperty(Display* display, Window window, Atom property) {
  std::vector<long> items = longItems(display, window, property, XA_ATOM);
  return std::vector<Atom>(items.begin(), items.end());
}

std::optional<Window> windowProperty(Display* display, Window window, Atom property) {
  std::vector<Window> items = windowListProperty(display, window, property);
  if (items.empty()) return std::nullopt;
  return items.front();
}

std::optional<std::string> utf8Property(Display* display, Window window, Atom property, Atom utf8String) {
  Atom actualType = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, property, 0, 1024, False, utf8String, &actualType, &format, &count, &after,
                         &data) != Success) {
    return std::nullopt;
  }
  std::optional<std::string> text;
  // With format 8 the count is in bytes. An empty property of the right type gives an empty
  // string, not nullopt.
  if (data && actualType == utf8String && format == 8) text = std::string(reinterpret_cast<const char*>(data), count);
  if (data) XFree(data);
  return text;
}

std::optional<std::string> textProperty(Display* display, Window window, Atom property) {
  XTextProperty value{};
  if (!XGetTextProperty(display, window, &value, property) || !value.value) return std::nullopt;
  std::optional<std::string> text =
      utf8FromTextProperty(display, value.value, value.encoding, value.format, value.nitems);
  XFree(value.value);
  return text;
}

std::optional<std::string> utf8FromTextProperty(Display* display, unsigned char* bytes, Atom encoding, int format,
                                                unsigned long items) {
  XTextProperty value{bytes, encoding, format, items};
  std::optional<std::string> text;
  char** list = nullptr;
  int count = 0;
  // A negative result is an error, while a positive one counts characters that could not be
  // converted; `>= Success` (0) therefore keeps partly converted text.
  if (Xutf8TextPropertyToTextList(display, &value, &list, &count) >= Success && list && count > 0) {
    text = std::string(list[0]);
  }
  if (list) XFreeStringList(list);
  return text;
}

std::optional<pid_t> windowOwnerPid(Display* display, Window window, bool serverHasXRes, Atom netWmPid) {
  if (serverHasXRes) {
    XResClientIdSpec spec{window, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* values = nullptr;
    if (XResQueryClientIds(display, 1, &spec, &count, &values) == Success) {
      pid_t pid = -1;
      // Stops at the first positive pid; an entry that holds none gives -1 and the loop moves on.
      for (long i = 0; i < count && pid <= 0; ++i) pid = XResGetClientPid(&values[i]);
      XResClientIdsDestroy(count, values);
      if (pid > 0) return pid;
    }
  }
  std::optional<long> pid = cardinalProperty(display, window, netWmPid);
  // Zero and negative numbers are refused, so a caller gets a positive pid or nothing.
  if (pid && *pid > 0) return static_cast<pid_t>(*pid);
  return std::nullopt;
}

}  // namespace platform::x11
