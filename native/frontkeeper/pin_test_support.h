/*
 * Sets up simulated windows and reads back what the pinning library did to them. A test makes a
 * window, drives a PinLibrary, then checks its parsed diagnostics or the simulation's log of
 * writes; the feature predicates tell it what a given build supports.
 */
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/types.h>

#include "pin_library.h"
#include "platform/app/application.h"
#include "platform/app/window.h"
#include "sim_application.h"

// Shorthands shared by the pinning library's tests.
namespace frontkeeper::testing {

namespace app = platform::app;
namespace sim = platform::sim;

inline constexpr pid_t kRendererPid = 4242;
inline constexpr pid_t kPickerPid = 5151;
inline constexpr pid_t kOtherPid = 777;
inline constexpr const char* kRendererPath = "/Applications/D5 Render.app/Contents/MacOS/D5 Render";

inline app::Window* makeWindow(const std::string& title, app::WindowLevel level = 0, bool hides = false) {
  sim::WindowSpec spec;
  spec.title = title;
  spec.level = level;
  spec.hidesOnDeactivate = hides;
  spec.className = "Panel";
  return sim::createWindow(spec);
}

// Null diagnostics become a JSON null, on which at() throws, so a test that looks up a key fails
// instead of reading a default.
inline nlohmann::json diagnosticsOf(const PinLibrary& lib) {
  const char* text = lib.diagnostics();
  if (text == nullptr) return nlohmann::json();
  return nlohmann::json::parse(text);
}

inline std::size_t countWrites(sim::Write kind, const app::Window* window) {
  std::size_t n = 0;
  for (const sim::WriteEvent& event : sim::writes()) {
    if (event.kind == kind && event.window == app::windowSerial(window)) ++n;
  }
  return n;
}

inline bool hasEngagement(Build b) { return buildInfo(b).features.engagement; }
inline bool hasFocusAndOrder(Build b) { return buildInfo(b).features.focusAndOrder; }
inline bool hasRendererScope(Build b) { return buildInfo(b).features.rendererScope; }
inline bool hasPickerScope(Build b) { return buildInfo(b).features.pickerScope; }

// GoogleTest appends this to the test name, so build names must be unique and made of letters,
// digits and underscores.
inline std::string buildName(const ::testing::TestParamInfo<Build>& info) { return buildInfo(info.param).name; }

}  // namespace frontkeeper::testing
