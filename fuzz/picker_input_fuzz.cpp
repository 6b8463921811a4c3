// libFuzzer target: any bytes, as the picker would meet them in its configuration file or its
// control file. The configuration parser answers a configuration or nothing. A picker on the
// simulated desktop then reads the bytes as its control file; when they are JSON, it also reads them
// as each member the plug-in steers it with, while a capture waits for its approval and once the
// capture is ready. Nothing may crash, and every line the picker writes must parse as JSON (the
// scene parses each one).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "config.h"
#include "picker_test_support.h"

namespace {

using picker::Json;
using picker::testing::kNonce;
using picker::testing::Scene;

constexpr const char* kMembers[] = {"armed", "approval", "notice", "focusReturn", "undoScope", "resume"};

void readAsMember(const Json& value, const char* name, bool approved) {
  Scene scene;
  scene.start();
  const std::string capture = scene.begin();
  if (approved && !capture.empty()) scene.approve(capture);
  Json control{{"nonce", kNonce}, {"armed", true}};
  if (approved && !capture.empty()) {
    const double height = scene.renderBounds.height - 28;
    control["approval"] = Scene::approval(capture, scene.renderBounds.width, height,
                                          Json{{"x", 0}, {"y", 0}, {"width", 100}, {"height", 100}});
  }
  control[name] = value;
  scene.control(control);
  scene.tick(3);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  (void)picker::parseConfig(text);

  {
    Scene scene;
    scene.start();
    picker::testing::writeFile(scene.controlPath, text);
    scene.tick(2);
  }

  const std::optional<Json> value = picker::parseJson(text);
  if (!value) return 0;
  for (const char* name : kMembers) {
    readAsMember(*value, name, false);
    readAsMember(*value, name, true);
  }
  return 0;
}
