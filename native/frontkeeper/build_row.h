#pragma once

#include <span>

#include "rule.h"

// One row of builds.cmake as the tests read it from the generated frontkeeper_builds.h, with the
// paths of the build as it ships and of its twin against the simulated application.
namespace frontkeeper::testing {

// Named in the generated header, one enumerator per build.
enum class Build : int;

struct Features {
  bool focusAndOrder;
  bool engagement;
  bool rendererScope;
  bool pickerScope;
};

struct BuildRow {
  Build build;
  const char* name;
  const char* library;
  const char* prefix;
  Rule rule;
  Features features;
  std::span<const char* const> exports;  // without the prefix
  const char* panelTitle;
  const char* simPath;      // the twin against the simulated application
  const char* shippedPath;  // the build as it ships, linked with the GTK backend
};

}  // namespace frontkeeper::testing
