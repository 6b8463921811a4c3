#pragma once

// Which of the library's builds this compilation makes. The build system defines
// FRONTKEEPER_BUILD as one of the numbers below; everything else follows from it.
#define FRONTKEEPER_FULL 1
#define FRONTKEEPER_RENDERER 2
#define FRONTKEEPER_BRUSH_GATED 3
#define FRONTKEEPER_SCOPE_LESS 4
#define FRONTKEEPER_LIGHTING 5
#define FRONTKEEPER_PIN_FLOATING 6
#define FRONTKEEPER_DIRECT 7
#define FRONTKEEPER_MINIMAL 8

#ifndef FRONTKEEPER_BUILD
#error "FRONTKEEPER_BUILD must name one of the builds"
#endif

// Exports present in each build.
#define FRONTKEEPER_HAS_RENDERER_SCOPE (FRONTKEEPER_BUILD <= FRONTKEEPER_BRUSH_GATED)
#define FRONTKEEPER_HAS_PICKER_SCOPE (FRONTKEEPER_BUILD == FRONTKEEPER_FULL)
#define FRONTKEEPER_HAS_ENGAGEMENT (FRONTKEEPER_BUILD <= FRONTKEEPER_PIN_FLOATING)
#define FRONTKEEPER_HAS_FOCUS_AND_ORDER (FRONTKEEPER_BUILD <= FRONTKEEPER_DIRECT)

#if FRONTKEEPER_BUILD == FRONTKEEPER_LIGHTING
#define FRONTKEEPER_EXPORT_NAME(name) wv_pin_##name
#else
#define FRONTKEEPER_EXPORT_NAME(name) zq_pin_##name
#endif

namespace frontkeeper {

// The level and front rule a build follows.
enum class Rule {
  Full,         // scoped partners engage the policy
  BrushGated,   // only pinning and the brush engage; the renderer counts while a brush runs
  ScopeLess,    // no partners; raised only while the host is active
  PinFloating,  // no partners; a pinned panel floats also while the host is inactive
  Direct,       // no maintenance: set writes level and hide setting itself
};

inline constexpr int kBuild = FRONTKEEPER_BUILD;
inline constexpr bool kHasRendererScope = FRONTKEEPER_HAS_RENDERER_SCOPE;
inline constexpr bool kHasPickerScope = FRONTKEEPER_HAS_PICKER_SCOPE;
// Brush flag, observers, guard timer, maintenance pass and diagnostics.
inline constexpr bool kHasEngagement = FRONTKEEPER_HAS_ENGAGEMENT;

inline constexpr Rule kRule = kBuild <= FRONTKEEPER_RENDERER      ? Rule::Full
                              : kBuild == FRONTKEEPER_BRUSH_GATED  ? Rule::BrushGated
                              : kBuild == FRONTKEEPER_PIN_FLOATING ? Rule::PinFloating
                              : kBuild >= FRONTKEEPER_DIRECT       ? Rule::Direct
                                                                   : Rule::ScopeLess;

inline constexpr const char* kPanelTitle =
    kBuild == FRONTKEEPER_LIGHTING ? "Vexo \xE5\xB7\xA5\xE4\xBD\x9C\xE5\x8F\xB0 \xC2\xB7 \xE7\x81\xAF\xE5\x85\x89"
                                   : "Tavisk";

}  // namespace frontkeeper
