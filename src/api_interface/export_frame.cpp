// SPDX-License-Identifier: MIT
// The frame every exported request and registry function runs its body in.
#include "api_interface/export_frame.h"

void throw_runtime_error(const char *file, int line, const char *text) {
  Vexlor::RuntimeError error;
  error.add(file, line, "%s", text);
  throw error;
}
