#include "entry.h"
#include "platform/system_log.h"
#include "process_state.h"

int main(int argc, char** argv) {
  // Before anything else can open a descriptor: a worker started with closed standard streams would
  // otherwise hand a pipe to its child as a standard stream.
  tavisk::openStandardStreams();
  const std::vector<std::string> arguments(argv, argv + argc);
  return tavisk::runWorker(arguments, platform::logError);
}
