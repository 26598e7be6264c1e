// SPDX-License-Identifier: MIT
// Load and unload hooks of the shared library.
#include "websocket/web_socket.h"

namespace {

// Runs when the library is unloaded with dlclose and at process exit, inside
// the dynamic loader (which holds its lock). It only ends a WebSocket thread
// that is still running, which a host that unregistered all its clients has
// already ended; at process exit it does nothing (WebSocket::end_at_unload).
// Nothing may escape into the loader.
__attribute__((destructor)) void library_unload() {
  try {
    WebSocket::end_at_unload();
  } catch (...) {
  }
}

} // namespace
