#include "platform/app/application.h"

// The window server tells everything the library asks.
namespace platform::app {

std::vector<std::string> desktopLimits() { return {}; }

}  // namespace platform::app
