#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace pluginsim {

using Json = nlohmann::json;

// What the plug-in tells the picker about one capture: the client area of the render view in
// points and the rendered picture inside it, in the same client coordinates.
struct ClientGeometry {
  Json clientSize;  // {"width", "height"}
  Json renderRect;  // {"x", "y", "width", "height"}
};

// Maps the picture area of the worker's anchor ("snapshot.json") into the picker's client
// coordinates. The renderer measures in drawable pixels; the picker in points of the client area,
// so both axes are scaled by client size / drawable size. The client size is the one given, else
// the anchor's "logicalClientSize", else the drawable size divided by "dpiScale". Nothing when the
// anchor shows no usable picture area (the plug-in then rejects the capture); `why` says what.
std::optional<ClientGeometry> clientGeometry(const Json& anchorDocument, const Json& clientSize, std::string& why);

}  // namespace pluginsim
