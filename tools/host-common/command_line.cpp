/*
 * Fills HostOptions from the arguments in one pass: anything not starting with "--" is a library,
 * kept in order, and each option takes the argument after it as its value. Parsing stops at the
 * first error, with the options read so far already stored.
 */
#include "command_line.h"

#include <cstdio>

namespace host_common {
namespace {

bool parsePair(const std::string& value, const char* format, int& a, int& b) {
  char extra = 0;
  // The trailing %c catches leftovers: "40,60" converts 2 items and passes, "40,60x" converts 3
  // and "40" only 1, so both fail.
  return std::sscanf(value.c_str(), format, &a, &b, &extra) == 2;
}

}  // namespace

bool parseCommandLine(int argc, char** argv, HostOptions& options, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--", 0) != 0) {
      options.libraries.push_back(arg);
      continue;
    }
    if (i + 1 >= argc) {
      error = arg + " needs a value";
      return false;
    }
    const std::string value = argv[++i];
    Placement& main = options.windows.main;
    Placement& panel = options.windows.panel;
    bool ok = true;
    if (arg == "--main-title") {
      options.windows.mainTitle = value;
    } else if (arg == "--panel-title") {
      options.windows.panelTitle = value;
    } else if (arg == "--main-at") {
      ok = parsePair(value, "%d,%d%c", main.x, main.y);
    } else if (arg == "--panel-at") {
      ok = parsePair(value, "%d,%d%c", panel.x, panel.y);
    } else if (arg == "--main-size") {
      // Sizes must be positive, whereas positions may be negative.
      ok = parsePair(value, "%dx%d%c", main.width, main.height) && main.width > 0 && main.height > 0;
    } else if (arg == "--panel-content") {
      ok = value == "label" || value == "web";
      options.content = value == "web" ? PanelContent::Web : PanelContent::Label;
    } else if (arg == "--panel-size") {
      ok = parsePair(value, "%dx%d%c", panel.width, panel.height) && panel.width > 0 && panel.height > 0;
    } else {
      error = "unknown option " + arg;
      return false;
    }
    if (!ok) {
      error = "bad value for " + arg + ": " + value;
      return false;
    }
  }
  return true;
}

}  // namespace host_common
