#pragma once

#include <dlfcn.h>

#include <cstdint>

// The shipped guard's exports as a host finds them, for the tests that load it into a real
// toolkit's process. Resolved once: the library stays loaded (no-delete), as in a host. Every
// pointer is null when the library cannot be loaded (dlerror() says why).
struct GuardLibrary {
  int (*begin)(double) = nullptr;
  int (*hold)(int) = nullptr;
  void (*end)() = nullptr;
  int (*visible)() = nullptr;
  std::int64_t (*blocked)() = nullptr;
  int (*active)() = nullptr;
};

inline const GuardLibrary& loadGuardLibrary(const char* path) {
  static const GuardLibrary library = [path] {
    GuardLibrary g;
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return g;
    g.begin = reinterpret_cast<int (*)(double)>(dlsym(handle, "zq_guard_begin"));
    g.hold = reinterpret_cast<int (*)(int)>(dlsym(handle, "zq_guard_hold"));
    g.end = reinterpret_cast<void (*)()>(dlsym(handle, "zq_guard_end"));
    g.visible = reinterpret_cast<int (*)()>(dlsym(handle, "zq_guard_visible"));
    g.blocked = reinterpret_cast<std::int64_t (*)()>(dlsym(handle, "zq_guard_blocked_count"));
    g.active = reinterpret_cast<int (*)()>(dlsym(handle, "zq_guard_active"));
    return g;
  }();
  return library;
}
