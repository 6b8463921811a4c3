#pragma once

#include <functional>

namespace tavisk::testing {

// Polls the condition until it holds, at most timeoutSeconds; answers whether it held. The default
// is generous: a loaded two-core machine starts servers and programs slowly.
bool waitFor(const std::function<bool()>& condition, double timeoutSeconds = 30);

}  // namespace tavisk::testing
