// SPDX-License-Identifier: MIT
// The exception a camera-series set-up raises for a host value it refuses.
#include "camera_services/settings_exception.h"

SettingsException::SettingsException(const char *file, int line, const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  vadd(file, line, format, arguments);
  va_end(arguments);
}
