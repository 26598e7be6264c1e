// SPDX-License-Identifier: MIT
// Wall and monotonic clocks on top of clock_gettime, local time through localtime_r.
#include "platform/clock.h"

#include <ctime>

int vx_clock_gettime(int clock_id, vx_timespec *tp) {
  clockid_t system_clock;
  switch (clock_id) {
  case VX_CLOCK_REALTIME:
    system_clock = CLOCK_REALTIME;
    break;
  case VX_CLOCK_MONOTONIC:
    system_clock = CLOCK_MONOTONIC;
    break;
  default:
    return 0;
  }
  timespec now;
  if (clock_gettime(system_clock, &now) != 0)
    return -1;
  tp->tv_sec = static_cast<int64_t>(now.tv_sec);
  tp->tv_nsec = static_cast<int32_t>(now.tv_nsec);
  return 0;
}

size_t vx_format_local_time(int64_t seconds, const char *format, char *buffer, size_t size) {
  if (size == 0)
    return 0;
  buffer[0] = '\0';
  const time_t when = static_cast<time_t>(seconds);
  tm local;
  if (localtime_r(&when, &local) == nullptr)
    return 0;
  const size_t length = strftime(buffer, size, format, &local);
  // strftime leaves the buffer undefined when the text does not fit.
  if (length == 0)
    buffer[0] = '\0';
  return length;
}
