#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "json_io.h"
#include "platform/desktop/clock.h"

namespace picker {

// Takes one line (without its line feed) for the reader; in picker mode a LineOutput on standard
// output.
using LineSink = std::function<void(std::string_view line)>;

// The only writer of the picker's event stream.
class Emitter {
 public:
  Emitter(std::string nonce, platform::desktop::Clock& clock, LineSink sink);
  // One compact JSON object: the payload with `kind`, `nonce` and `uptime` set.
  void emit(std::string_view kind, Json payload = Json::object());

 private:
  std::string nonce_;
  platform::desktop::Clock& clock_;
  LineSink sink_;
};

}  // namespace picker
