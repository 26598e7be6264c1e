// SPDX-License-Identifier: MIT
// The library's wall and monotonic clocks, and local-time formatting.
#pragma once

#include <cstddef>
#include <cstdint>

// A point in time: seconds and nanoseconds (0 to 999999999).
struct vx_timespec {
  int64_t tv_sec;
  int32_t tv_nsec;
};

// The library's own clock ids (not those of the C library).
constexpr int VX_CLOCK_REALTIME = 1;  // wall clock, since 1970-01-01 00:00 UTC
constexpr int VX_CLOCK_MONOTONIC = 2; // never goes back; for interval timing

// Reads clock `clock_id` into `*tp`. Returns 0 on success, or -1 with errno set
// when the system clock cannot be read (then `*tp` is left alone). An unknown
// clock id returns 0 and leaves `*tp` unchanged. Thread safe.
int vx_clock_gettime(int clock_id, vx_timespec *tp);

// Converts `seconds` since the epoch to the process's local time and formats it
// with strftime's `format` into `buffer` of `size` characters. Returns the
// length written; on any failure returns 0 with `buffer` holding an empty text,
// never undefined contents. Thread safe.
size_t vx_format_local_time(int64_t seconds, const char *format, char *buffer, size_t size);
