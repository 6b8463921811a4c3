#pragma once

namespace frontkeeper {

// The level and front rule a build follows; builds.cmake names one for each build.
enum class Rule {
  Full,         // scoped partners engage the policy
  BrushGated,   // only pinning and the brush engage; the renderer counts while a brush runs
  ScopeLess,    // no partners; raised only while the host is active
  PinFloating,  // no partners; a pinned panel floats also while the host is inactive
  Direct,       // no maintenance: set writes level and hide setting itself
};

}  // namespace frontkeeper
