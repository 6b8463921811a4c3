#pragma once

#include "json_value.h"

namespace tavisk {

class Worker;

// Fails unless both snapshots show the same model, camera pose, camera mode, optics and viewport.
void stableContext(const Json& a, const Json& b);

// stableContext, and both snapshots must yield the same render rectangle.
void stable(const Json& a, const Json& b);

// A snapshot with a usable render rectangle, consistent with the first look of this call and with
// `anchor` (nullptr for none). While the renderer has no picture area yet, takes fresh snapshots
// for a short, bounded time; then throws RectangleUnavailable.
Json readySnapshot(Worker& worker, const Json* anchor);

}  // namespace tavisk
