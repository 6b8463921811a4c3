#pragma once

#include <type_traits>
#include <utility>

// A C export runs inside the host application: an exception that escapes it would unwind through
// the host's own frames and end the user's modelling session. Every export therefore runs its body
// through one of these, which turn any exception into the export's refusal value. Compiled as
// Objective-C++, an Objective-C exception that AppKit raises inside the body is caught as well.
namespace native {
namespace detail {

using Body = void (*)(void*);

inline bool runCaught(Body body, void* context) noexcept {
  try {
    body(context);
    return true;
  } catch (...) {
    return false;
  }
}

#ifdef __OBJC__
// Not a template: GCC's Objective-C++ drops the body of an @try inside a template instantiation.
// Named apart from the C++ one, so that files of both languages can go into one library.
inline bool runCaughtWithObjC(Body body, void* context) noexcept {
  try {
    @try {
      body(context);
      return true;
    } @catch (id caught) {
      (void)caught;
    }
  } catch (...) {
  }
  return false;
}
#endif

template <typename Closure>
void invoke(void* closure) {
  (*static_cast<Closure*>(closure))();
}

template <typename Closure>
bool run(Closure& closure) noexcept {
#ifdef __OBJC__
  return runCaughtWithObjC(&invoke<Closure>, &closure);
#else
  return runCaught(&invoke<Closure>, &closure);
#endif
}

}  // namespace detail

template <typename Result, typename Body>
Result exportBarrier(Result refusal, Body&& body) noexcept {
  Result result = refusal;
  auto call = [&] { result = std::forward<Body>(body)(); };
  return detail::run(call) ? result : refusal;
}

template <typename Body>
void exportBarrier(Body&& body) noexcept {
  static_assert(std::is_void_v<decltype(body())>, "an export with a result names its refusal value");
  auto call = [&] { std::forward<Body>(body)(); };
  detail::run(call);
}

}  // namespace native
