#pragma once

#include <string>
#include <vector>

// The command line every stand-in host takes, whatever toolkit draws its windows:
//
//   HOST [--main-title TEXT] [--panel-title TEXT] [--main-at X,Y] [--main-size WxH]
//        [--panel-at X,Y] [--panel-size WxH] [--panel-content label|web] [LIBRARY...]
namespace host_common {

// Where a window stands on the screen, its top-left corner and its size, in X's pixels.
struct Placement {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

struct WindowOptions {
  std::string mainTitle = "SketchUp";
  std::string panelTitle = "Tavisk";
  Placement main{40, 40, 800, 600};
  Placement panel{900, 60, 320, 480};
};

// What the panel holds: a label, or the plug-in's page with its colour input.
enum class PanelContent { Label, Web };

struct HostOptions {
  WindowOptions windows;
  PanelContent content = PanelContent::Label;
  std::vector<std::string> libraries;
};

// False with the reason in `error` for a command line the host cannot run with.
bool parseCommandLine(int argc, char** argv, HostOptions& options, std::string& error);

}  // namespace host_common
