#pragma once

#include "json_value.h"

#include <set>
#include <string>

namespace tavisk {

// The only operation types a plan may contain: the renderer's and the model's reads.
const std::set<std::string>& allowedTypes();

// The operations queried when the plug-in names none: camera, viewport and model.
const Json& defaultOperations();

}  // namespace tavisk
