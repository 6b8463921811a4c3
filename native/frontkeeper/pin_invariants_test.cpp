/*
 * Checks the library against a small model of its state through long random runs, one run per
 * build. Every step makes one random call or one change to the simulated world, updates `Model`
 * from the result, and then `checkInvariants` compares the model with the library's status, its
 * diagnostics and the simulation's counters. Because the model is carried from step to step, a run
 * stops at the first failure: later comparisons would rest on a model that may no longer match.
 * The history of steps is printed with that failure.
 */
#include <gtest/gtest.h>
#include <random>
#include <sstream>

#include "pin_test_support.h"

namespace frontkeeper::testing {
namespace {

// Each test seeds its own generator with this value, so a failing run of a build can be repeated.
// Builds still take different paths, because steps for a missing feature draw fewer numbers.
constexpr unsigned kSeed = 20261216;
constexpr int kSteps = 2500;
const char* const kPickerPath = "/Library/Tavisk/view-picker";

// What the test expects of the library's state, kept from the results of its calls.
struct Model {
  // A serial rather than a pointer, since the window may be destroyed while the model still refers
  // to it. Zero means unbound.
  std::uint64_t panel = 0;  // serial of the bound window
  // This and `savedHides` are what the panel had at binding; they mean something only while
  // `panel` is set, or in a copy taken just before a release.
  app::WindowLevel savedLevel = 0;
  bool savedHides = false;
  bool pinned = false;
  bool brush = false;
  bool renderer = false;
  bool picker = false;
  // After the panel vanished without notice, the timer may tick on until a guard update or release.
  bool orphanTimer = false;
  // Observers stay registered from a bind to the next release, also past a vanished panel.
  bool registered = false;

  // Leaves `orphanTimer` and `registered` alone, because they depend on how the binding ended;
  // callers set them.
  void unbind() {
    panel = 0;
    pinned = brush = renderer = picker = false;
  }
};

// Drives one build through long random sequences of calls and changes of the world, checking the
// invariants after every step.
class PinRandomSequences : public ::testing::TestWithParam<Build> {
 protected:
  void SetUp() override {
    // Runs after the members are built, so the reset in the constructor of `lib` cannot wipe these
    // processes and windows.
    sim::addProcess(kRendererPid, kRendererPath);
    sim::addProcess(kPickerPid, kPickerPath);
    sim::addProcess(kOtherPid, "/other");
    // The doubled "Alpha" makes a bind to that title refused at first. Level 8 lies above the
    // pinned level 4, which tests that pinning never lowers a panel.
    for (const char* title : {"Panel", "Alpha", "Beta", "Alpha"}) makeWindow(title, pick(3) == 0 ? 8 : 0, coin());
  }

  // Gives 0 to n - 1, so `n` must be at least 1; `anyWindow` checks for an empty list first.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
  bool coin() { return pick(2) == 1; }

  app::Window* anyWindow() {
    const std::vector<app::Window*> all = app::windows();
    return all.empty() ? nullptr : all[static_cast<std::size_t>(pick(static_cast<int>(all.size())))];
  }

  app::Window* boundWindow() const { return model.panel ? app::liveWindow(model.panel) : nullptr; }

  // A release, by whatever path, gives the panel back what it had at binding.
  void expectRestored(std::uint64_t serial, const Model& before) {
    // A destroyed window has nothing left to compare. `before` must be a copy made ahead of the
    // call, since `bindStep` overwrites the saved values.
    app::Window* old = app::liveWindow(serial);
    if (old == nullptr) return;
    EXPECT_EQ(app::level(old), before.savedLevel) << "released panel keeps a raised level";
    EXPECT_EQ(app::hidesOnDeactivate(old), before.savedHides) << "released panel keeps its hide setting";
  }

  void bindStep() {
    static const char* titles[] = {"Panel", "Alpha", "Beta", "Missing", "Tavisk"};
    const char* title = titles[pick(5)];
    app::Window* match = nullptr;
    int matches = 0;
    // Counted afresh from the live titles, because a successful bind renames its window and other
    // steps add and close windows. After "Panel" is bound, for instance, that title may match
    // nothing until a new one is made.
    for (app::Window* w : app::windows()) {
      if (std::string(app::title(w)) != title) continue;
      match = w;
      ++matches;
    }
    const app::WindowLevel level = match ? app::level(match) : 0;
    const bool hides = match ? app::hidesOnDeactivate(match) : false;
    const Model before = model;
    const int result = lib.bind(title);
    // A failed assertion leaves only this function; the test's loop then sees the failure and ends
    // the run.
    ASSERT_EQ(result, matches == 1 ? 1 : 0) << title << " carried by " << matches;
    if (result == 0) return;
    if (before.panel != 0 && before.panel != app::windowSerial(match)) expectRestored(before.panel, before);
    model.unbind();
    // Binding begins with a release, which also stops a timer left by a vanished panel.
    model.orphanTimer = false;
    model.registered = true;
    model.panel = app::windowSerial(match);
    // Rebinding the same window reads its settings after the release restored them.
    model.savedLevel = before.panel == model.panel ? before.savedLevel : level;
    model.savedHides = before.panel == model.panel ? before.savedHides : hides;
  }

  void releaseStep() {
    const Model before = model;
    lib.release();
    if (before.panel) expectRestored(before.panel, before);
    model.unbind();
    model.orphanTimer = false;
    model.registered = false;
  }

  void step(std::ostringstream& log) {
    const bool engagement = hasEngagement(GetParam());
    const bool focus = hasFocusAndOrder(GetParam());
    const bool scopes = hasRendererScope(GetParam());
    // One case in 22 is drawn, with binding given two of them. A case that does not apply leaves
    // the log empty and does nothing.
    switch (pick(22)) {
      case 0:
      case 1:
        log << "bind";
        bindStep();
        break;
      case 2:
        log << "release";
        releaseStep();
        break;
      case 3: {
        // Gives 0, 3 or 6: one value that unpins and two that pin.
        const int value = pick(3) * 3;
        log << "set " << value;
        const int result = lib.set(value);
        EXPECT_EQ(result, model.panel && boundWindow() ? 1 : 0);
        if (result == 1) model.pinned = value != 0;
        if (result == 1) model.orphanTimer = false;
        break;
      }
      case 4:
        if (!engagement) break;
        {
          const int value = pick(2);
          log << "brush " << value;
          const int result = lib.brush(value);
          EXPECT_EQ(result, boundWindow() ? 1 : 0);
          if (result == 1) model.brush = value != 0;
        }
        break;
      case 5:
        if (!scopes) break;
        {
          // Choices 0 and 2 use the usual path, 1 a path with a different ending, and 3 clears the
          // scope. Acceptance is not predicted, as the process table changes during the run; the
          // model records the answer, and the diagnostics must then agree with it.
          const int which = pick(4);
          log << "renderer scope " << which;
          const int pid = which == 3 ? 0 : kRendererPid;
          const char* path = which == 1 ? "/Applications/D5 Render.app/Contents/MacOS/D5 Rendes" : kRendererPath;
          const int result = lib.rendererScope(pid, which == 3 ? nullptr : path);
          if (result == 1 && pid > 0) model.renderer = true;
          if (result == 1 && pid <= 0) {
            // The picker scope depends on the renderer scope, so clearing the latter ends both.
            model.renderer = model.picker = false;
            model.orphanTimer = false;
          }
          EXPECT_TRUE(pid > 0 || result == 1) << "clearing never refuses";
        }
        break;
      case 6:
        if (!hasPickerScope(GetParam())) break;
        {
          const bool clear = pick(3) == 0;
          log << "picker scope " << (clear ? "clear" : "set");
          const int result = lib.pickerScope(clear ? 0 : kPickerPid, clear ? nullptr : kPickerPath);
          if (result == 1) model.picker = !clear;
          EXPECT_TRUE(clear || model.renderer || result == 0) << "picker scope without renderer scope";
        }
        break;
      case 7:
        if (engagement) {
          log << "keep front";
          lib.keepFront();
        }
        break;
      case 8:
        if (focus) {
          log << "raise";
          lib.raise();
        }
        break;
      case 9:
        if (focus) {
          log << "capture focus";
          lib.captureFocus();
        }
        break;
      case 10:
        if (app::Window* w = anyWindow()) {
          log << "make key " << app::windowNumber(w);
          app::makeKeyAndOrderFront(w, nullptr);
        }
        break;
      case 11:
        log << "modal";
        sim::setModalWindow(coin() ? anyWindow() : nullptr);
        break;
      case 12:
        // Half of the draws aim at the bound panel, so that it is minimised more often than pure
        // chance among all windows would allow.
        if (app::Window* w = coin() ? boundWindow() : anyWindow()) {
          log << "minimise";
          sim::setMinimized(w, coin());
        }
        break;
      case 13:
        log << "hide or unhide";
        if (app::isHidden()) {
          sim::unhideApplication();
        } else {
          sim::hideApplication(kOtherPid);
        }
        break;
      case 14: {
        const pid_t pids[] = {sim::hostPid(), kRendererPid, kPickerPid, kOtherPid};
        const pid_t pid = pids[pick(4)];
        log << "activate " << pid;
        sim::activateApplication(pid);
        break;
      }
      case 15:
        if (app::Window* panel = boundWindow()) {
          log << "close panel";
          sim::closeWindow(panel);
          model.unbind();
          model.orphanTimer = false;
          model.registered = false;
        }
        break;
      case 16:
        if (app::Window* panel = boundWindow()) {
          log << "destroy panel";
          sim::destroyWindow(panel);
          // The flags stay as they were until the next release; only the binding is gone.
          model.panel = 0;
          model.orphanTimer = true;
        }
        break;
      case 17: {
        const int what = pick(4);
        log << "renderer process " << what;
        if (what == 0) sim::endProcess(kRendererPid);
        // The same pid now carries another path. The model's `renderer` flag stays as it is, since
        // a change of process does not by itself end the scope.
        if (what == 1) sim::addProcess(kRendererPid, "/usr/bin/reused");
        if (what == 2) sim::addProcess(kRendererPid, kRendererPath);
        if (what == 3) sim::endProcess(kPickerPid);
        break;
      }
      case 18:
        log << "clock";
        sim::advanceClock(0.05 * (1 + pick(10)));
        break;
      case 19:
        if (app::Window* w = anyWindow()) {
          log << "cover";
          sim::setCovered(w, true);
        }
        break;
      case 20: {
        static const char* titles[] = {"Panel", "Alpha", "Beta"};
        log << "new window";
        makeWindow(titles[pick(3)], pick(4) == 0 ? 8 : 0, coin());
        break;
      }
      case 21:
        // The bound panel is left to case 15, which also updates the model.
        if (app::Window* w = anyWindow(); w && w != boundWindow()) {
          log << "close other window";
          sim::closeWindow(w);
        }
        break;
    }
  }

  void checkInvariants() {
    const Build build = GetParam();
    const bool bound = boundWindow() != nullptr;
    ASSERT_EQ(lib.status(), bound ? (model.pinned ? 1 : 0) : -1);
    if (bound) {
      const app::WindowLevel level = app::level(boundWindow());
      EXPECT_GE(level, model.savedLevel) << "a raised level below the saved one";
      // A saved level of 0 allows 0 or 4, while a saved level of 8 allows only 8.
      EXPECT_TRUE(level == model.savedLevel || level == std::max<app::WindowLevel>(model.savedLevel, 4)) << level;
    }
    if (!hasEngagement(build)) {
      EXPECT_EQ(sim::timerCount(), 0u);
      EXPECT_EQ(sim::observerCount(), 0u);
      return;
    }
    const nlohmann::json d = diagnosticsOf(lib);
    EXPECT_EQ(d["bound"], bound ? 1 : 0);
    EXPECT_EQ(d["pinned"], model.pinned);
    EXPECT_EQ(d["brush"], model.brush);
    // Builds without the renderer scope do not report this key, and reading a missing key from a
    // constant JSON object is not allowed, hence `contains` first.
    const bool rendererScoped = d.contains("renderer_scoped") && d["renderer_scoped"] == 1;
    EXPECT_EQ(rendererScoped, model.renderer);
    if (d.contains("picker_scoped") && d["picker_scoped"] == 1) {
      EXPECT_TRUE(rendererScoped) << "picker scope without renderer scope";
      EXPECT_TRUE(model.picker);
    }
    // A renderer scope alone keeps the timer running only under the full rule; otherwise a pin or
    // the brush is needed, and always a live panel.
    const bool rendererCounts = buildInfo(build).rule == Rule::Full && model.renderer;
    const bool wanted = bound && (model.pinned || model.brush || rendererCounts);
    // An orphaned timer may or may not have ended yet, so its exact state is checked only when it
    // is not in play.
    if (!model.orphanTimer || wanted) {
      EXPECT_EQ(d["timer"], wanted ? 1 : 0);
      EXPECT_EQ(sim::timerCount(), wanted ? 1u : 0u);
    }
    EXPECT_LE(sim::timerCount(), 1u);
    // The four are key window, activation, deactivation and closing, as registered on binding. The
    // workspace observer has its own counter.
    EXPECT_EQ(sim::observerCount(), model.registered ? 4u : 0u);
  }

  std::mt19937 rng{kSeed};
  PinLibrary lib{GetParam()};
  Model model;
};

TEST_P(PinRandomSequences, InvariantsHoldAfterEveryStep) {
  std::ostringstream history;
  for (int i = 0; i < kSteps; ++i) {
    std::ostringstream log;
    step(log);
    if (!log.str().empty()) history << i << ": " << log.str() << "\n";
    SCOPED_TRACE(::testing::Message() << "seed " << kSeed << ", step " << i << " (" << log.str() << ")");
    checkInvariants();
    // Also catches failures raised inside `step`, which happen before the trace above is set.
    if (HasFailure()) {
      std::string tail = history.str();
      // Keeps the last 2000 characters, so the first line shown may be cut.
      if (tail.size() > 2000) tail = tail.substr(tail.size() - 2000);
      ADD_FAILURE() << "seed " << kSeed << "; last steps:\n" << tail;
      return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Builds, PinRandomSequences,
    ::testing::ValuesIn(everyBuild()),
    buildName);

}  // namespace
}  // namespace frontkeeper::testing
