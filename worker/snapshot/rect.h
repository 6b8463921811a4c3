#pragma once

#include "json_value.h"
#include "rectangle_unavailable.h"

namespace tavisk {

// The render rectangle {"x", "y", "width", "height"} in drawable client units: the presentation
// rectangle when the renderer has one and a swap chain, else the whole drawable area when the
// output fills it at the camera's aspect ratio. Throws RectangleUnavailable when the renderer
// offers no picture area yet, a Failure for malformed or inconsistent metrics.
Json rect(const Json& metrics, const Json& camera);

}  // namespace tavisk
