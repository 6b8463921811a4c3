#include "cli_runner.h"
