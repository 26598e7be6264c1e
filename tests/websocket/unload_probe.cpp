// SPDX-License-Identifier: MIT
// A shared object built like the library, with two more exports for the unload tests.
#include <string>

#include <json/json.h>

#include "api_interface/client_registry.h"
#include "thread/sync_message.h"
#include "websocket/gvcp_message.h"
#include "websocket/web_socket.h"

// Starts the WebSocket thread with an open control connection to the camera
// at `address`: sends one load request and returns its status (0 when the
// request could not be sent at all).
extern "C" __attribute__((visibility("default"))) int vx_probe_start(const char *address) {
  try {
    Json::Value request;
    request["action"] = "load";
    request["fields"].append("0x1000");
    GvcpMessage<Vexlor::SyncMessage> message(request, address);
    message.send(WebSocket::get_instance().get());
    return message.status;
  } catch (...) {
    return 0;
  }
}

// The client registry, a process object: to see whether an unload freed it.
extern "C" __attribute__((visibility("default"))) const void *vx_probe_client_registry() {
  return &client_contexts;
}
