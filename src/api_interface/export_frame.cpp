// SPDX-License-Identifier: MIT
// The frame every exported request and registry function runs its body in.
#include "api_interface/export_frame.h"

void throw_runtime_error(const char *file, int line, const char *text) {
  Vexlor::RuntimeError error;
  error.add(file, line, "%s", text);
  throw error;
}

void require(const void *record) {
  if (record == nullptr)
    throw_runtime_error(__FILE__, __LINE__, "NULL pointer in API call");
}
