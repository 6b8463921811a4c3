#pragma once

#include <string_view>

namespace platform {

// One error-level line in the system log. `subsystem` names the logging program (reverse-DNS),
// `category` the area within it, where the log can carry one.
void logError(std::string_view subsystem, std::string_view category, std::string_view text);

}  // namespace platform
