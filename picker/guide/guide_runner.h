#pragma once

#include <string>

namespace picker::guide {

// Shows the permission guide until the user finishes it or closes its window, on this desktop's
// display, accessibility bus and settings. Answers the program's exit status: 0 when finished,
// 3 when there is no display to show it on.
int runPermissionGuide(const std::string& applicationPath);

}  // namespace picker::guide
