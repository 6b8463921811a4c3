#pragma once

// Which build this compilation makes. The build system passes the build's row of builds.cmake as
// one definition each: its rule, prefix, header and panel title, and every feature as 0 or 1. Each
// feature is tested by its own name, so that no build's behaviour follows from another's.
#if !defined(FRONTKEEPER_RULE) || !defined(FRONTKEEPER_PREFIX) || !defined(FRONTKEEPER_HEADER) || \
    !defined(FRONTKEEPER_PANEL_TITLE) || !defined(FRONTKEEPER_HAS_FOCUS_AND_ORDER) ||            \
    !defined(FRONTKEEPER_HAS_ENGAGEMENT) || !defined(FRONTKEEPER_HAS_RENDERER_SCOPE) ||          \
    !defined(FRONTKEEPER_HAS_PICKER_SCOPE)
#error "a build is compiled with every definition of its row in builds.cmake"
#endif

#include "rule.h"

#define FRONTKEEPER_PASTE(a, b) a##b
#define FRONTKEEPER_PASTE_EXPANDED(a, b) FRONTKEEPER_PASTE(a, b)
#define FRONTKEEPER_EXPORT_NAME(name) FRONTKEEPER_PASTE_EXPANDED(FRONTKEEPER_PREFIX, name)

namespace frontkeeper {

inline constexpr Rule kRule = Rule::FRONTKEEPER_RULE;
inline constexpr bool kHasRendererScope = FRONTKEEPER_HAS_RENDERER_SCOPE;
inline constexpr bool kHasPickerScope = FRONTKEEPER_HAS_PICKER_SCOPE;
// Brush flag, observers, guard timer, maintenance pass and diagnostics.
inline constexpr bool kHasEngagement = FRONTKEEPER_HAS_ENGAGEMENT;

inline constexpr const char* kPanelTitle = FRONTKEEPER_PANEL_TITLE;

}  // namespace frontkeeper
