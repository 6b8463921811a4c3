#pragma once

#include <cstdint>

// The decision core: what level, hide setting and front-keeping the panel should have.
namespace frontkeeper {

struct PolicyInputs {
  bool active = false;            // the host application is active
  bool hidden = false;            // the host application is hidden
  bool interactionFront = false;  // a scoped partner is the frontmost application
  bool pinned = false;
  bool brush = false;
  bool savedHides = false;  // the panel's own hide setting from before the binding
};

struct PolicyResult {
  bool elevated = false;   // raise the level to at least kLowestRaisedLevel
  bool hides = false;      // the hide-on-deactivate setting to have
  bool keepFront = false;  // bring the panel forward when it is covered
};

inline constexpr std::int64_t kLowestRaisedLevel = 4;

// The policy of the build being compiled. Pure.
PolicyResult windowPolicy(const PolicyInputs& in);

}  // namespace frontkeeper
