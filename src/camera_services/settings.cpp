// SPDX-License-Identifier: MIT
// Processing of settings messages on a camera's service thread.
#include "vexlor/internal/sdk/settings.h"

#include "camera_services/camera_services.h"
#include "errors/logger.h"

_Settings::_Settings(CameraServices *services) : services_(services) {}

void _Settings::process() {
  if (is_set()) {
    VX_TRACE(TRACE_SETTINGS, "Process Command/Settings (set)");
    set();
  } else {
    VX_TRACE(TRACE_SETTINGS, "Process Command/Settings (get)");
    get();
  }
}

void _Settings::log_failure(const char *format, const std::string &text) {
  logger_print(__FILE__, __LINE__, format, text.c_str());
}
