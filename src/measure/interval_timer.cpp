// SPDX-License-Identifier: MIT
// Start, stop and lap measurement of intervals and their report.
#include "measure/interval_timer.h"

#include <cerrno>

#include "errors/exception.h"

namespace Vexlor {

namespace {

vx_timespec monotonic_now() {
  vx_timespec now{0, 0};
  if (vx_clock_gettime(VX_CLOCK_MONOTONIC, &now) != 0)
    throw_errno(__FILE__, __LINE__, "vx_clock_gettime()", errno);
  return now;
}

double seconds(const vx_timespec &time) {
  return static_cast<double>(time.tv_sec) + time.tv_nsec / 1e9;
}

const char *unit_word(int exponent) {
  switch (exponent) {
  case 0:
    return " seconds\n";
  case 3:
    return " mSec\n";
  case 6:
    return " uSec\n";
  case 9:
    return " nSec\n";
  default:
    return " seconds(?)\n";
  }
}

} // namespace

void IntervalTimer::start() { start_time_ = monotonic_now(); }

vx_timespec IntervalTimer::measure() {
  const vx_timespec now = monotonic_now();
  const double interval = seconds(now) - seconds(start_time_);
  if (interval < 0)
    throw LogicError(__FILE__, __LINE__, "Measured negative time interval");
  last_interval_ = interval;
  add(interval);
  return now;
}

void IntervalTimer::stop() {
  if (!started())
    return;
  measure();
  start_time_ = {0, 0};
}

void IntervalTimer::lap() {
  if (!started()) {
    start();
    return;
  }
  start_time_ = measure();
}

void IntervalTimer::reset() {
  last_interval_ = 0;
  start_time_ = {0, 0};
  Statistics::reset();
}

void IntervalTimer::report(FILE *stream) {
  fputs(unit_word(print(stream)), stream);
  print_histogram(stream);
}

void IntervalTimer::report(FILE *stream, const char *name) {
  fprintf(stream, "%32s: ", name);
  report(stream);
}

} // namespace Vexlor
