// libFuzzer target: any bytes, as the worker would meet them in "operations.json" or a CLI answer,
// go through the parser, `validate`, every answer check and the viewport diagnostics. Each must end
// in a value or a reportable error, and the failure document of that error must encode.
#include "check.h"
#include "diagnostics.h"
#include "failure.h"
#include "failure_document.h"
#include "operation_result.h"
#include "plans.h"
#include "preflight.h"
#include "operations.h"
#include "process_state.h"

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string_view>

namespace {

using tavisk::Json;

// Runs one step; its error, if any, must make an encodable failure document.
void judged(const std::function<void()>& step) {
  try {
    step();
  } catch (...) {
    const std::string description = tavisk::describe(std::current_exception());
    const Json document = tavisk::failureDocument("0123456789abcdef0123456789abcdef", description);
    try {
      tavisk::encodeJson(document);
    } catch (...) {
      std::abort();
    }
  }
}

const Json& fuzzDigest() {
  static const Json digest("sha256:5f0c3a1e7d2b");
  return digest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Json value;
  bool parsed = false;
  judged([&] {
    value = tavisk::parseJson(text);
    parsed = true;
  });
  if (!parsed) return 0;

  judged([&] {
    const Json::array_t operations = tavisk::validate(value);
    // What the plan cache and the workflow file make of an accepted list.
    tavisk::encodeJson(Json(operations));
    tavisk::encodeJson(Json{{"workflowVersion", "1.0"}, {"operations", operations}});
  });
  const Json::array_t& defaults = tavisk::array(tavisk::defaultOperations());
  judged([&] { tavisk::success(value); });
  judged([&] { tavisk::examineDoctor(value, 501); });
  judged([&] { tavisk::examineHelp(value, "lite.camera.read.state", fuzzDigest()); });
  judged([&] { tavisk::examinePlan(value, defaults, &fuzzDigest()); });
  judged([&] {
    const Json* plan = tavisk::member(value, "plan");
    tavisk::examineExecution(value, plan != nullptr ? *plan : Json::object(), defaults);
  });
  judged([&] { tavisk::operation(value, "camera"); });
  judged([&] { tavisk::operation(Json{{"ok", true}, {"execution", value}}, "model"); });

  // The viewport history of snapshots carrying this value as metrics, and both documents.
  Json reads = Json::array();
  for (int i = 0; i < 4; ++i) {
    if (auto read = tavisk::viewportRead("before_click", Json{{"metrics", value}}, 0.001 * i)) reads.push_back(*read);
  }
  const Json compact = tavisk::compactDiagnostics("before_click", reads, "rejected");
  judged([&] { tavisk::encodeJson(compact); });
  return 0;
}
