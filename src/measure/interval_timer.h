// SPDX-License-Identifier: MIT
// Statistics of time intervals measured on the monotonic clock.
#pragma once

#include <cstdio>

#include "measure/statistics.h"
#include "platform/clock.h"

namespace Vexlor {

// Intervals in seconds, measured with start and stop, or back to back with
// lap. The measuring operations are driven by one thread; the statistics
// part is thread safe.
class IntervalTimer : public Statistics {
public:
  IntervalTimer() = default;

  // Starts (or restarts) a measurement. Throws RuntimeError when the clock
  // cannot be read.
  void start();
  // Ends a running measurement and adds its interval; does nothing when not
  // started. Throws RuntimeError when the clock cannot be read and LogicError
  // when it went backwards; the measurement then stays as it was.
  void stop();
  // Adds the interval since the last start or lap and starts the next one;
  // on a timer not started only starts it. Throws as stop does.
  void lap();
  // Not started, no last interval, then the statistics' reset.
  void reset() override;

  // The interval that the last stop or lap measured, in seconds; 0 before.
  double get_last_interval() const { return last_interval_; }

  // print, the unit word and a line end, then print_histogram.
  void report(FILE *stream);
  void report(FILE *stream, const char *name);

private:
  bool started() const { return start_time_.tv_sec != 0 || start_time_.tv_nsec != 0; }
  // Adds the interval from the running measurement's start to now, which
  // it returns.
  vx_timespec measure();

  double last_interval_ = 0;
  vx_timespec start_time_{0, 0}; // zero: not started
};

} // namespace Vexlor
