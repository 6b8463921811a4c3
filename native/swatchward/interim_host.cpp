// The two application services the guard needs in a GTK host, until the GTK application backend
// provides them: the main thread is the process's initial thread, the clock the monotonic one.
#include <unistd.h>

#include "platform/app/application.h"
#include "platform/clock.h"

namespace platform::app {

bool isMainThread() { return gettid() == getpid(); }

double uptimeSeconds() { return platform::uptimeSeconds(); }

}  // namespace platform::app
