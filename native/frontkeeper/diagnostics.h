#pragma once

// The state as one JSON object, for the plug-in's diagnostics.
namespace frontkeeper {

// Compact JSON text in the library's own storage, valid until the next call; "{}" off the main
// thread.
const char* diagnosticsText();

}  // namespace frontkeeper
