/*
 * Holds the allowlist of operation types and the default query, both built on first use as
 * function-local statics and handed out by reference from then on.
 */
#include "operations.h"

namespace tavisk {

const std::set<std::string>& allowedTypes() {
  static const std::set<std::string> types = {
      "lite.camera.read.state", "lite.viewport.read.metrics", "su.model.info.read",
      "su.model.raytest",       "su.face.read",               "su.entity.find",
      "su.material.read"};
  return types;
}

namespace {

// The id doubles as the target kind, so "camera" gets the target {"kind":"camera"}.
Json defaultOperation(const char* id, const char* type) {
  return Json{{"id", id}, {"type", type}, {"target", {{"kind", id}}}, {"params", Json::object()}};
}

}  // namespace

const Json& defaultOperations() {
  static const Json operations = Json::array({defaultOperation("camera", "lite.camera.read.state"),
                                              defaultOperation("viewport", "lite.viewport.read.metrics"),
                                              defaultOperation("model", "su.model.info.read")});
  return operations;
}

}  // namespace tavisk
