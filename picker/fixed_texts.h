#pragma once

#include <vector>

namespace picker {

// Every text the picker shows that is its own (the notices show the plug-in's words): the
// overlay's hints and the permission guide's texts.
std::vector<const char*> fixedTexts();

}  // namespace picker
