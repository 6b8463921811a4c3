#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/app/application.h"
#include "platform/app/colour_panel.h"
#include "sim_application.h"
#include "sim_object_runtime.h"

// The whole simulated application in one record, shared by the interface and control files.
namespace platform::sim {

struct Method {
  std::string selector;
  Implementation implementation = nullptr;
  std::string types;
};

struct ObjectClass {
  std::string name;
  ObjectClass* superclass = nullptr;
  std::map<std::string, std::unique_ptr<Method>, std::less<>> methods;
};

}  // namespace platform::sim

namespace platform::app {

struct Window {
  std::uint64_t serial = 0;
  std::int64_t number = 0;
  sim::ObjectClass* cls = nullptr;
  std::string title;
  WindowLevel level = 0;
  bool hidesOnDeactivate = false;
  bool orderedIn = false;
  bool minimized = false;
  bool covered = false;
  std::uint64_t sheet = 0;
  int animationBehavior = 0;
  // Place within its level: a larger stamp stands further in front.
  std::int64_t stamp = 0;
};

}  // namespace platform::app

namespace platform::sim {

struct Observer {
  app::Notification name;
  std::uint64_t object;  // serial, 0 for any
  std::function<void(Window*)> callback;
};

struct Timer {
  double interval;
  double nextFire;
  std::function<void()> tick;
};

struct SimProcess {
  std::string path;
  bool running = true;
};

struct State {
  std::thread::id mainThread;
  double clock = 1000.0;
  bool active = true;
  bool hidden = false;
  pid_t frontmost = 0;
  std::uint64_t nextSerial = 1;
  std::int64_t nextNumber = 100;
  std::int64_t frontStamp = 0;
  std::int64_t backStamp = 0;
  std::vector<std::unique_ptr<Window>> windows;  // creation order
  std::unordered_map<std::uint64_t, Window*> bySerial;
  std::uint64_t key = 0;
  std::uint64_t modal = 0;
  std::uint64_t colorPanel = 0;
  std::uint64_t nextToken = 1;
  std::map<std::uint64_t, Observer> observers;
  std::map<std::uint64_t, std::function<void(pid_t)>> workspaceObservers;
  std::map<std::uint64_t, Timer> timers;
  std::map<std::string, std::unique_ptr<ObjectClass>, std::less<>> classes;
  // The colour panel's ordering hook and the implementations in force before it was put in place.
  app::ColourOrderingHook colourHook = nullptr;
  OrderWindowImp originalOrderWindow = nullptr;
  OrderFrontImp originalOrderFront = nullptr;
  OrderFrontImp originalMakeKey = nullptr;
  OrderRegardlessImp originalRegardless = nullptr;
  std::map<pid_t, SimProcess> processes;
  std::vector<WriteEvent> writes;
  std::function<void(Window*, Write)> writeHook;
};

State& state();

// Records a write and runs the hook.
void noteWrite(Window* window, Write kind);
void post(app::Notification name, Window* object);
// Installs the base window classes and their ordering methods.
void installWindowClasses(State& s);

}  // namespace platform::sim
