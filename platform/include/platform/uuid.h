#pragma once

#include <string>

namespace platform {

// A fresh random UUID in its canonical upper-case text form (36 characters).
std::string uuidText();

}  // namespace platform
