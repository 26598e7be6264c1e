// SPDX-License-Identifier: MIT
// Load and unload hooks of the shared library.
#include "api_interface/client_registry.h"
#include "thread/process_objects.h"
#include "websocket/web_socket.h"

namespace {

__attribute__((constructor)) void library_load() { Vexlor::watch_process_exit(); }

// Runs when the library is unloaded with dlclose and at process exit, inside
// the dynamic loader (which holds its lock). At process exit it does nothing.
// At an unload it ends a WebSocket thread that is still running (a host that
// unregistered all its clients has already ended it; WebSocket::end_at_unload),
// then frees the process objects, but only when nothing can use them any more:
// no WebSocket thread is left, no client is registered and no camera is open,
// so that no library thread remains (see the threading model in
// thread/thread.h). Otherwise they stay, as at process exit. Nothing may
// escape into the loader.
__attribute__((destructor)) void library_unload() {
  try {
    if (Vexlor::process_exiting())
      return;
    if (WebSocket::end_at_unload() && no_client_or_camera())
      Vexlor::free_process_objects();
  } catch (...) {
  }
}

} // namespace
