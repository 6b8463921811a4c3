/*
 * Reads a window property in one XGetWindowProperty call and hands it out only if the type and
 * item width the server reports are the ones wanted. Both readers copy the data before they free
 * Xlib's buffer, so the caller owns the result.
 */
#include "support/x_property.h"

namespace tavisk::testing {

std::vector<unsigned long> propertyItems(Display* display, Window window, Atom property, Atom type) {
  Atom actualType = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> items;
  // The length counts 32-bit units: at most 4096 items here, and 1024 units, or 4096 bytes, for
  // the text below. What lies beyond is left unread.
  if (XGetWindowProperty(display, window, property, 0, 4096, False, type, &actualType, &format, &count, &after, &data) !=
      Success) {
    return items;
  }
  // Xlib hands 32-bit items over as longs.
  if (data && actualType == type && format == 32) {
    const long* values = reinterpret_cast<const long*>(data);
    for (unsigned long i = 0; i < count; ++i) items.push_back(static_cast<unsigned long>(values[i]));
  }
  if (data) XFree(data);
  return items;
}

std::optional<std::string> utf8Property(Display* display, Window window, Atom property) {
  const Atom utf8String = XInternAtom(display, "UTF8_STRING", False);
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
  if (data && actualType == utf8String && format == 8) text = std::string(reinterpret_cast<const char*>(data), count);
  if (data) XFree(data);
  return text;
}

}  // namespace tavisk::testing
