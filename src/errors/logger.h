// SPDX-License-Identifier: MIT
// The log sink: timestamped lines to standard output and an optional log file.
#pragma once

#include <cstdarg>

#include "errors/note.h"
#include "errors/trace.h"

// Writes one line "YYYYMMDD HHMMSS.uuuuuu: FILE, LINE: MESSAGE" to the outputs.
// Any failure (an empty message included) writes "Logger failure" instead.
// The line is built without a lock. Thread safe.
int logger_print(const char *file, int line, const char *format, ...) VX_PRINTF_FORMAT(3, 4);

// Writes one finished line, with its line end, to standard output while the
// console flag is on and to the log file while one is open. Thread safe.
void logger_output(const char *line);

// With a path, opens the log file: returns 0, -1 when a log file is already
// open or the path cannot be copied, or the C library's error number when the
// open fails. With null, flushes and closes an open log file; returns 0.
// An existing file is emptied first: the log holds this run's lines only.
// Calls are serialised; writers never see a descriptor being closed. Thread safe.
int logger_set_file(const char *path);

// Echo lines to standard output while `on` is non-zero. Thread safe.
void logger_console(int on);

// Writes the formatted message alone (no timestamp, file or line). Thread safe.
void logger_message(const char *format, ...) VX_PRINTF_FORMAT(1, 2);

// Writes "ERROR#n at FILE#LINE: TEXT" to standard error. Thread safe.
void logger_error(const char *file, int line, int error_number);

// Formatted text without a line end to standard output while the console flag
// is on; at most 259 characters of it and a line end to the log file.
// The first argument is ignored. Thread safe.
void logger_raw(int ignored, const char *format, ...) VX_PRINTF_FORMAT(2, 3);

// Closes the log file and opens its path again, keeping what the file holds:
// later lines follow it. Returns the new descriptor, or a negative value when
// no log file is open or the open fails; then no log file is open any more.
// Thread safe.
int logger_reopen();

// The formatted text and a line end to standard output only. Thread safe.
void logger_console_line(const char *format, ...) VX_PRINTF_FORMAT(1, 2);
void trace_printf(const char *format, ...) VX_PRINTF_FORMAT(1, 2);
void trace_vprintf(const char *format, va_list arguments) VX_PRINTF_FORMAT(1, 0);

// A global trace site of `category` (level TRACE_LEVEL_GLOBAL): writes through
// logger_print only when `trace_mask` enables it. When the site is off, its
// arguments are not evaluated and no call is made.
#define VX_TRACE(category, ...)                                                   \
  do {                                                                            \
    if (trace_enabled(trace_mask.load(std::memory_order_relaxed),                 \
                      (category) | TRACE_LEVEL_GLOBAL))                           \
      logger_print(__FILE__, __LINE__, __VA_ARGS__);                              \
  } while (0)

// A trace site of a Trace object at `category` and `level`, tested against the
// object's own word `flags` (normally get_flags()).
#define VX_TRACE_FLAGS(flags, category, level, ...)                               \
  do {                                                                            \
    if (trace_enabled((flags), (category) | (level)))                             \
      logger_print(__FILE__, __LINE__, __VA_ARGS__);                              \
  } while (0)
