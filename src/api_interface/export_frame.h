// SPDX-License-Identifier: MIT
// The frame every exported request and registry function runs its body in.
#pragma once

#include <exception>

#include "errors/exception.h"
#include "errors/logger.h"

// The two log formats of a failing export; each takes the exception's text as
// its one argument (the text is never used as a format).
struct ExportFailureFormats {
  const char *vexlor_exception;
  const char *std_exception;
};

// The formats of the exports whose failures carry no naming prefix.
inline constexpr ExportFailureFormats PLAIN_EXPORT_FAILURE{"Vexlor exception:\n%s",
                                                           "std::exception:\n%s"};

// Runs `body` and returns 0, or logs the failure that leaves it (at `file` and
// `line`, the export's own site) and returns 1. Argument and handle errors are
// thrown inside the body like every other failure; nothing the body did before
// the throw is undone. No exception leaves towards the host: one of neither
// family ends the process instead of unwinding into the host's frames.
template <typename Body>
int export_frame(const char *file, int line, const ExportFailureFormats &formats,
                 Body &&body) noexcept {
  try {
    body();
    return 0;
  } catch (const Vexlor::Exception &e) {
    logger_print(file, line, formats.vexlor_exception, e.str().c_str());
  } catch (const std::exception &e) {
    logger_print(file, line, formats.std_exception, e.what());
  }
  return 1;
}

// Throws Vexlor::RuntimeError with one entry holding `text`, located at `file` and `line`.
[[noreturn]] void throw_runtime_error(const char *file, int line, const char *text);

// Throws the Vexlor::RuntimeError "NULL pointer in API call" when `record` is null.
void require(const void *record);
