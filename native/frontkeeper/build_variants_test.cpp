/*
 * Checks the library made for each build, first for what must hold in all of them and then for
 * where they are meant to differ. The parameterised tests hold a library's symbols, dynamic
 * section and diagnostics against its row of build information. The behaviour tests take one path:
 * load a build through PinLibrary, make windows in the simulated application, bind one by title,
 * drive the library, then read level, hide flag, timers and recorded writes back from the
 * simulation. Binding has to come before the calls that steer the panel, and the write log is
 * cleared just before the step whose writes are counted.
 */
#include <algorithm>
#include <cstdint>
#include <dlfcn.h>
#include <nlohmann/json.hpp>
#include <gtest/gtest.h>
#include <set>

#include "pin_test_support.h"

namespace frontkeeper::testing {
namespace {


// Carries no state of its own: the parameter is the build, and each TEST_P below runs once for
// every build that the instantiation further down supplies.
class PinEveryBuild : public ::testing::TestWithParam<Build> {};

// The table's features name the functions a build exports and make its version script; the blocks
// of exports.cpp are compiled by the same features. What the built library lists must be exactly
// what its features bring: a function whose block follows another feature goes missing here.
TEST_P(PinEveryBuild, ExportsExactlyItsListedFunctions) {
  const BuildInfo& info = buildInfo(GetParam());
  std::set<std::string> expected;
  for (const std::string& suffix : info.exports) expected.insert(info.prefix + suffix);
  const std::vector<std::string> listed = definedDynamicSymbols(info.path);
  EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), expected);
  // The sets above hide repeats, so the sizes are compared as well: a library listing one name
  // twice, with two names expected, would give equal sets but 3 against 2 here.
  EXPECT_EQ(listed.size(), expected.size());

  // And dlsym agrees, name by name, under the build's own prefix.
  PinLibrary lib(GetParam());
  // Walks the suffixes of all builds rather than this build's own, so that a function the build
  // should lack is asked for too and must not resolve.
  for (const std::string& suffix : allExportSuffixes()) {
    const bool listedHere = std::find(info.exports.begin(), info.exports.end(), suffix) != info.exports.end();
    EXPECT_EQ(lib.has(suffix), listedHere) << info.prefix << suffix;
  }
}

// What a host loads: the same exports, nothing it needs from the build tree, and never unmapped,
// since the host may dlclose it while its observers and timer are registered.
TEST_P(PinEveryBuild, ShipsAsAHostLoadsIt) {
  const BuildInfo& info = buildInfo(GetParam());
  const std::vector<std::string> twin = definedDynamicSymbols(info.path);
  const std::vector<std::string> shipped = definedDynamicSymbols(info.shippedPath);
  EXPECT_EQ(std::set<std::string>(shipped.begin(), shipped.end()), std::set<std::string>(twin.begin(), twin.end()));
  bool nodelete = false;
  for (const std::string& line : dynamicSection(info.shippedPath)) {
    EXPECT_EQ(line.find("RUNPATH"), std::string::npos) << line;
    // Needed beside the check above, because "RPATH" is not a substring of "RUNPATH"; either entry
    // would make the loader search a recorded directory.
    EXPECT_EQ(line.find("RPATH"), std::string::npos) << line;
    EXPECT_EQ(line.find("platform_sim"), std::string::npos) << line;
    // Both words must stand on the same line, so that the flag counts only as part of the FLAGS_1
    // entry. One such line is enough.
    if (line.find("FLAGS_1") != std::string::npos && line.find("NODELETE") != std::string::npos) nodelete = true;
  }
  EXPECT_TRUE(nodelete) << info.shippedPath;
}

// A host with no display opened (a GTK host before its init, or a headless one): each shipped build
// loads, finds no window to bind, says why in its diagnostics, and crashes nothing.
TEST_P(PinEveryBuild, ShippedBuildAnswersInAHostWithoutADisplay) {
  const BuildInfo& info = buildInfo(GetParam());
  // RTLD_NOW resolves every function reference during the load, so an unresolved one fails here
  // with a dlerror text instead of at some later call.
  void* handle = dlopen(info.shippedPath, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  // Gives null for a function the build does not export. The calls to bind, set, status, level and
  // release below do not test for that, so every build must export those five; keep_front and
  // diagnostics are optional and tested first. The compiler cannot check the casts against the
  // library, so each must match the export's real signature, such as the 64-bit result of level.
  auto fn = [&](const char* suffix) { return dlsym(handle, (std::string(info.prefix) + suffix).c_str()); };
  EXPECT_EQ(reinterpret_cast<int (*)(const char*)>(fn("bind"))("Tavisk"), 0);
  EXPECT_EQ(reinterpret_cast<int (*)(const char*)>(fn("bind"))(nullptr), 0);
  EXPECT_EQ(reinterpret_cast<int (*)(int)>(fn("set"))(1), 0);
  EXPECT_EQ(reinterpret_cast<int (*)()>(fn("status"))(), -1);
  EXPECT_EQ(reinterpret_cast<std::int64_t (*)()>(fn("level"))(), -1);
  reinterpret_cast<void (*)()>(fn("release"))();
  if (void* keepFront = fn("keep_front")) {
    EXPECT_EQ(reinterpret_cast<int (*)()>(keepFront)(), 0);
  }
  if (void* diagnostics = fn("diagnostics")) {
    const auto d = nlohmann::json::parse(reinterpret_cast<const char* (*)()>(diagnostics)());
    EXPECT_EQ(d["bound"], 0);
    EXPECT_EQ(d["desktop_limits"], nlohmann::json::array({"no_display"})) << d.dump();
  }
  // Never unloaded: a no-delete library stays mapped, as a host that unloads it relies on.
  dlclose(handle);
  // RTLD_NOLOAD loads nothing and gives a handle only if the library is still resident, so a
  // non-null result after the dlclose shows that the mapping survived.
  EXPECT_NE(dlopen(info.shippedPath, RTLD_NOW | RTLD_NOLOAD), nullptr);
}

// Compares the diagnostics before binding, while pinned and after unpinning. A build whose row
// names no diagnostics keys must not export the function at all, and its test ends there because
// the rest would call it.
TEST_P(PinEveryBuild, DiagnosticsHaveExactlyTheirKeysAndTypes) {
  PinLibrary lib(GetParam());
  const BuildInfo& info = lib.info();
  if (info.diagnosticsKeys.empty()) {
    EXPECT_FALSE(lib.has("diagnostics"));
    return;
  }
  // Sorts the keys by the type they must have: these are integers limited to 0 and 1, those in the
  // next set are integers of any value, and a key in neither set must be a boolean. A new key that
  // is not a boolean therefore has to be entered in one of the two sets.
  const std::set<std::string> numbers = {"bound", "key_is_panel", "renderer_scoped", "picker_scoped", "timer"};
  const std::set<std::string> integers = {"level", "original_level", "key_number", "panel_number"};
  auto checkTypes = [&](const nlohmann::json& d) {
    std::set<std::string> keys;
    for (const auto& [key, value] : d.items()) {
      keys.insert(key);
      if (numbers.contains(key)) {
        EXPECT_TRUE(value.is_number_integer() && (value == 0 || value == 1)) << key << " = " << value;
      } else if (integers.contains(key)) {
        EXPECT_TRUE(value.is_number_integer()) << key << " = " << value;
      } else {
        EXPECT_TRUE(value.is_boolean()) << key << " = " << value;
      }
    }
    // Exact equality, so a key missing from the text fails just as an extra one does.
    EXPECT_EQ(keys, std::set<std::string>(info.diagnosticsKeys.begin(), info.diagnosticsKeys.end()));
  };

  const nlohmann::json before = diagnosticsOf(lib);
  checkTypes(before);
  EXPECT_EQ(before["bound"], 0);
  EXPECT_EQ(before["level"], -1);
  EXPECT_EQ(before["panel_number"], 0);
  EXPECT_EQ(before["visible"], false);
  EXPECT_EQ(before["timer"], 0);
  EXPECT_EQ(before["key_number"], 0);

  // The panel starts at level 2 rather than 0, so that the saved level (2) and the raised one (4)
  // can be told apart from each other and from a default in the checks below.
  app::Window* panel = makeWindow("Panel", 2);
  ASSERT_EQ(lib.bind("Panel"), 1);
  app::makeKey(panel);
  ASSERT_EQ(lib.set(1), 1);
  const char* first = lib.diagnostics();
  ASSERT_NE(first, nullptr);
  const nlohmann::json after = nlohmann::json::parse(first);
  checkTypes(after);
  EXPECT_EQ(after["bound"], 1);
  EXPECT_EQ(after["pinned"], true);
  EXPECT_EQ(after["brush"], false);
  EXPECT_EQ(after["timer"], 1);
  EXPECT_EQ(after["level"], 4);
  EXPECT_EQ(after["original_level"], 2);
  EXPECT_EQ(after["visible"], true);
  EXPECT_EQ(after["key_is_panel"], 1);
  EXPECT_EQ(after["key_number"], app::windowNumber(panel));
  EXPECT_EQ(after["panel_number"], app::windowNumber(panel));
  EXPECT_EQ(after["active"], true);

  // Each call replaces the text of the one before.
  ASSERT_EQ(lib.set(0), 1);
  const nlohmann::json unpinned = nlohmann::json::parse(lib.diagnostics());
  EXPECT_EQ(unpinned["pinned"], false);
  EXPECT_EQ(unpinned["timer"], 0);
}

// buildName makes the test name from the build, so a failure shows which library it belongs to.
INSTANTIATE_TEST_SUITE_P(Builds, PinEveryBuild,
    ::testing::ValuesIn(everyBuild()),
    buildName);

TEST(NativeCHeaders, CompileAsCWithSixtyFourBitResults) { EXPECT_EQ(tavisk_c_headers_result_sizes(), 24); }

// What only the full build has: the picker scope and the workspace observer.
TEST(PinBuildDifferences, ObserversRegisteredByBind) {
  struct Row {
    Build build;
    std::size_t observers;
    std::size_t workspace;
  };
  // The counts are exact, so an observer left over from the row before would show: Direct expects
  // 0 straight after PinFloating's 4.
  for (const Row& row : {Row{Build::Full, 4, 1}, Row{Build::Renderer, 4, 1}, Row{Build::BrushGated, 4, 1},
           Row{Build::ScopeLess, 4, 0}, Row{Build::Lighting, 4, 0}, Row{Build::PinFloating, 4, 0},
           Row{Build::Direct, 0, 0}, Row{Build::Minimal, 0, 0}}) {
    PinLibrary lib(row.build);
    SCOPED_TRACE(lib.info().name);
    makeWindow("Panel");
    ASSERT_EQ(lib.bind("Panel"), 1);
    EXPECT_EQ(sim::observerCount(), row.observers);
    EXPECT_EQ(sim::workspaceObserverCount(), row.workspace);
  }
}

TEST(PinBuildDifferences, RendererBuildHoldsThePanelOverTheRendererWithoutPicker) {
  PinLibrary lib(Build::Renderer);
  sim::addProcess(kRendererPid, kRendererPath);
  app::Window* panel = makeWindow("Panel");
  ASSERT_EQ(lib.bind("Panel"), 1);
  EXPECT_FALSE(lib.has("picker_scope"));
  ASSERT_EQ(lib.rendererScope(kRendererPid, kRendererPath), 1);
  // Neither a pin nor a brush is set in this test, so the scope alone starts the timer, and the
  // renderer coming to the front is what raises the panel to 4.
  EXPECT_EQ(sim::timerCount(), 1u);
  sim::activateApplication(kRendererPid);
  EXPECT_EQ(app::level(panel), 4);
  EXPECT_FALSE(app::hidesOnDeactivate(panel));
  EXPECT_EQ(diagnosticsOf(lib)["renderer_front"], true);
}

// Follows one scope through its life: refused without a brush, accepted with one, kept but without
// effect once the brush stops, and cleared at the end.
TEST(PinBuildDifferences, BrushGatedRendererCountsOnlyWhileABrushRuns) {
  PinLibrary lib(Build::BrushGated);
  sim::addProcess(kRendererPid, kRendererPath);
  app::Window* panel = makeWindow("Panel");
  ASSERT_EQ(lib.bind("Panel"), 1);

  EXPECT_EQ(lib.rendererScope(kRendererPid, kRendererPath), 0) << "no brush yet";
  ASSERT_EQ(lib.brush(1), 1);
  ASSERT_EQ(lib.rendererScope(kRendererPid, kRendererPath), 1);
  sim::activateApplication(kRendererPid);
  EXPECT_EQ(app::level(panel), 4);
  EXPECT_FALSE(app::hidesOnDeactivate(panel));

  ASSERT_EQ(lib.brush(0), 1);
  EXPECT_EQ(sim::timerCount(), 0u) << "the scope alone wants no timer";
  EXPECT_EQ(diagnosticsOf(lib)["renderer_scoped"], 1);
  EXPECT_EQ(diagnosticsOf(lib)["renderer_front"], false);
  EXPECT_EQ(app::level(panel), 0) << "a renderer in front engages nothing by itself";
  EXPECT_FALSE(app::hidesOnDeactivate(panel));

  ASSERT_EQ(lib.set(1), 1);
  EXPECT_EQ(app::level(panel), 0) << "pinned, but inactive and the renderer does not count";
  EXPECT_TRUE(app::hidesOnDeactivate(panel));
  // Process 0 with a null path clears the scope. This is accepted with no brush running, although
  // setting a scope was refused in that state.
  ASSERT_EQ(lib.rendererScope(0, nullptr), 1);
  EXPECT_EQ(sim::timerCount(), 1u) << "clearing the scope runs no guard update, the pin keeps it";
}

// The scope-less family: pinned while the host is deactivated.
TEST(PinBuildDifferences, OnlyThePinFloatingBuildKeepsAPinnedPanelRaisedWhileInactive) {
  // The level and hide flag expected once another process is active. Every build in the table
  // first reaches level 4 while its host is active, so a 0 here means the panel was lowered, not
  // that it was never raised.
  struct Row {
    Build build;
    app::WindowLevel level;
    bool hides;
  };
  for (const Row& row : {Row{Build::ScopeLess, 0, true}, Row{Build::Lighting, 0, true},
           Row{Build::PinFloating, 4, false}, Row{Build::Full, 0, true}}) {
    PinLibrary lib(row.build);
    SCOPED_TRACE(lib.info().name);
    sim::addProcess(kOtherPid, "/other");
    app::Window* panel = makeWindow("Panel");
    ASSERT_EQ(lib.bind("Panel"), 1);
    ASSERT_EQ(lib.set(1), 1);
    EXPECT_EQ(app::level(panel), 4);
    sim::activateApplication(kOtherPid);
    EXPECT_EQ(app::level(panel), row.level);
    EXPECT_EQ(app::hidesOnDeactivate(panel), row.hides);
  }
}

TEST(PinBuildDifferences, PinFloatingBrushAloneRaisesOnlyWhileActiveAndKeepsTheSavedHides) {
  PinLibrary lib(Build::PinFloating);
  sim::addProcess(kOtherPid, "/other");
  // Starts with the hide flag on, so that keeping the saved value (true) differs from the false
  // that a pin gives this build while inactive.
  app::Window* panel = makeWindow("Panel", 0, true);
  ASSERT_EQ(lib.bind("Panel"), 1);
  ASSERT_EQ(lib.brush(1), 1);
  EXPECT_EQ(app::level(panel), 4);
  EXPECT_TRUE(app::hidesOnDeactivate(panel));
  sim::activateApplication(kOtherPid);
  EXPECT_EQ(app::level(panel), 0);
  // The brush still runs, so the timer stays although the level has dropped back to 0.
  EXPECT_EQ(sim::timerCount(), 1u);
}

TEST(PinBuildDifferences, ScopeLessBuildsIgnoreOcclusionAndAlwaysOrderTheOrdinaryWay) {
  for (Build build : {Build::ScopeLess, Build::Lighting, Build::PinFloating, Build::Full}) {
    PinLibrary lib(build);
    SCOPED_TRACE(lib.info().name);
    app::Window* panel = makeWindow("Panel");
    ASSERT_EQ(lib.bind("Panel"), 1);
    app::makeKey(panel);
    ASSERT_EQ(lib.set(1), 1);
    sim::setCovered(panel, true);
    sim::clearWrites();
    lib.keepFront();
    // The panel is covered but still shown: only Full brings it forward, with one write, and the
    // other three leave it alone.
    EXPECT_EQ(countWrites(sim::Write::OrderFront, panel), build == Build::Full ? 1u : 0u);

    app::orderOut(panel, nullptr);
    sim::clearWrites();
    lib.keepFront();
    EXPECT_EQ(countWrites(sim::Write::OrderFront, panel), 1u) << "a panel not shown comes back";
  }
}

TEST(PinBuildDifferences, ScopeLessRaiseAlwaysGivesTheFocusBack) {
  PinLibrary lib(Build::ScopeLess);
  app::Window* panel = makeWindow("Panel");
  app::Window* canvas = makeWindow("Canvas");
  ASSERT_EQ(lib.bind("Panel"), 1);
  app::makeKey(canvas);
  // Has to run while the canvas is still the key window, since that is the window raise gives the
  // focus back to after the panel has taken it.
  lib.captureFocus();
  app::makeKey(panel);
  sim::clearWrites();
  EXPECT_EQ(lib.raise(), 1);
  EXPECT_EQ(countWrites(sim::Write::OrderFront, panel), 1u);
  EXPECT_EQ(app::keyWindow(), canvas);
}

TEST(PinBuildDifferences, LightingBuildTitlesThePanelForTheLightingPanel) {
  PinLibrary lib(Build::Lighting);
  app::Window* panel = makeWindow("Lighting 42");
  ASSERT_EQ(lib.bind("Lighting 42"), 1);
  // The window is found by the title passed to bind, and bind then replaces that title with the
  // build's own.
  EXPECT_STREQ(app::title(panel), "Vexo \xE5\xB7\xA5\xE4\xBD\x9C\xE5\x8F\xB0 \xC2\xB7 \xE7\x81\xAF\xE5\x85\x89");
  EXPECT_FALSE(lib.has("renderer_scope"));
}

TEST(PinBuildDifferences, DirectAndMinimalBuildsWriteAtOnceAndNeverReorder) {
  for (Build build : {Build::Direct, Build::Minimal}) {
    PinLibrary lib(build);
    SCOPED_TRACE(lib.info().name);
    sim::addProcess(kOtherPid, "/other");
    app::Window* panel = makeWindow("Panel", 0, true);
    // Shares level 4 with the pinned panel, so bringing it forward below could put it above the
    // panel; the builds must still not reorder.
    app::Window* canvas = makeWindow("Canvas", 4);
    ASSERT_EQ(lib.bind("Panel"), 1);
    sim::clearWrites();

    ASSERT_EQ(lib.set(1), 1);
    EXPECT_EQ(app::level(panel), 4);
    EXPECT_FALSE(app::hidesOnDeactivate(panel));
    ASSERT_EQ(lib.set(1), 1);
    // The second set(1) changes nothing, yet the count is 2: these builds do not compare with the
    // current value before writing.
    EXPECT_EQ(countWrites(sim::Write::Level, panel), 2u) << "written every time";
    EXPECT_EQ(countWrites(sim::Write::HidesOnDeactivate, panel), 2u);

    sim::clearWrites();
    app::makeKeyAndOrderFront(canvas, nullptr);
    sim::setCovered(panel, true);
    sim::activateApplication(kOtherPid);
    // Gives a timer, if there were one, a full second to act before the writes and the level are
    // checked.
    sim::advanceClock(1.0);
    EXPECT_EQ(countWrites(sim::Write::OrderFront, panel), 0u);
    EXPECT_EQ(app::level(panel), 4) << "no policy when inactive either";
    EXPECT_EQ(sim::timerCount(), 0u);

    ASSERT_EQ(lib.set(0), 1);
    // Unpinning puts back what the panel had before the pin: level 0 and the hide flag on.
    EXPECT_EQ(app::level(panel), 0);
    EXPECT_TRUE(app::hidesOnDeactivate(panel));
  }
}

TEST(PinBuildDifferences, DirectRaiseAppliesNoLevel) {
  PinLibrary lib(Build::Direct);
  app::Window* panel = makeWindow("Panel");
  ASSERT_EQ(lib.bind("Panel"), 1);
  sim::setMinimized(panel, true);
  sim::clearWrites();
  EXPECT_EQ(lib.raise(), 1);
  // The panel was never pinned, so raise may only restore it from its minimised state, with one
  // write, and must leave its level untouched.
  EXPECT_EQ(countWrites(sim::Write::Level, panel), 0u);
  EXPECT_EQ(countWrites(sim::Write::Deminiaturize, panel), 1u);
  EXPECT_EQ(lib.minimized(), 0);
}

}  // namespace
}  // namespace frontkeeper::testing
