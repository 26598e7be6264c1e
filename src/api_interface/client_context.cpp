// SPDX-License-Identifier: MIT
// A registered client: its address is the client handle.
#include "api_interface/client_context.h"

#include <cinttypes>

#include "errors/logger.h"

ClientContext::ClientContext(VX_CALLBACK callback) : callback_(callback) {
  VX_TRACE(TRACE_CLIENT_CONTEXT, "new @ 0x%08" PRIXPTR, reinterpret_cast<uintptr_t>(this));
}

ClientContext::~ClientContext() {
  VX_TRACE(TRACE_CLIENT_CONTEXT, "del @ 0x%08" PRIXPTR, reinterpret_cast<uintptr_t>(this));
}
