#pragma once

#include <type_traits>
#include <utility>

// A C export runs inside the host application: an exception that escapes it would unwind through
// the host's own frames and end the user's modelling session. Every export therefore runs its body
// through one of these, which turn any exception into the export's refusal value.
namespace native {

template <typename Result, typename Body>
Result exportBarrier(Result refusal, Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    return refusal;
  }
}

template <typename Body>
void exportBarrier(Body&& body) noexcept {
  static_assert(std::is_void_v<decltype(body())>, "an export with a result names its refusal value");
  try {
    std::forward<Body>(body)();
  } catch (...) {
  }
}

}  // namespace native
