/*
 * Stamps an event's payload with its kind, nonce and uptime, overwriting members of those names,
 * and hands the sink one line.
 */
#include "emitter.h"

namespace picker {

Emitter::Emitter(std::string nonce, platform::desktop::Clock& clock, LineSink sink)
    : nonce_(std::move(nonce)), clock_(clock), sink_(std::move(sink)) {}

void Emitter::emit(std::string_view kind, Json payload) {
  // Setting a member by name on an array or a string would throw.
  if (!payload.is_object()) payload = Json::object();
  payload["kind"] = kind;
  payload["nonce"] = nonce_;
  payload["uptime"] = clock_.uptime();
  sink_(compactJson(payload));
}

}  // namespace picker
