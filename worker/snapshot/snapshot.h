#pragma once

#include "json_value.h"

namespace tavisk {

class Worker;

// One read-only look at the renderer: {"camera", "metrics", "model", "info"}. "camera" and
// "metrics" are the read-back values (null when the renderer reported none), "model" is
// [objectId, guid, path or null] and "info" the model information or null. A successful look is
// timed and recorded with observeViewport.
Json snapshot(Worker& worker);

}  // namespace tavisk
