#include "snapshot.h"

#include "check.h"
#include "diagnostics.h"
#include "failure.h"
#include "operation_result.h"
#include "operations.h"
#include "process_state.h"

namespace tavisk {

namespace {

// The read-back value of an operation record, or null when the renderer reported none.
Json readBackValue(const Json& record) {
  const Json* readBack = member(record, "readBack");
  object(readBack);
  const Json* value = member(readBack, "value");
  return value != nullptr ? *value : Json(nullptr);
}

}  // namespace

Json snapshot(Worker& worker) {
  const double start = monotonic();
  const Json result = check(worker, defaultOperations());
  const auto camera = operation(result, "camera");
  const auto viewport = operation(result, "viewport");
  const auto model = operation(result, "model");

  // The model identity comes first, so that a look at the wrong model fails as such even when its
  // read-backs are missing too.
  const Json* metadata = member(model.second, "metadata");
  object(metadata);
  const Json* context = member(metadata, "modelContext");
  object(context);
  const Json* final = member(context, "final");
  object(final);
  number(member(final, "objectId"));
  need(!string(member(final, "guid")).empty(), "Missing model identity");
  const Json* path = member(final, "path");
  const Json* info = member(model.first, "model");

  Json taken = Json::object();
  taken["camera"] = readBackValue(camera.first);
  taken["metrics"] = readBackValue(viewport.first);
  taken["model"] = Json::array({*member(final, "objectId"), *member(final, "guid"), path != nullptr ? *path : Json(nullptr)});
  taken["info"] = info != nullptr ? *info : Json(nullptr);

  observeViewport(worker, taken, monotonic() - start);
  return taken;
}

}  // namespace tavisk
