#pragma once

// Keeps the host out of GNUstep's distributed notification server (gdnc), which the workspace's
// notification centre posts every application's launch and activation through. The server is one
// per user, shared by every GNUstep process on the machine: a test's host waits for its replies in
// a nested loop (and spins there, answering nothing, while the server serves others or calls the
// host back). Nothing the host and the libraries do needs another process's notifications; the
// host's own centre and the workspace's keep working within the process. Call before AppKit starts.
namespace host_appkit {

void keepNotificationsLocal();

}  // namespace host_appkit
