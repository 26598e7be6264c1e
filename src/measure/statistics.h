// SPDX-License-Identifier: MIT
// Running count, minimum, mean and maximum of samples, with an optional histogram.
#pragma once

#include <cstdio>
#include <memory>

#include "thread/mutex.h"

namespace Vexlor {

// Every operation holds the object's lock for its own duration and is thread
// safe; two calls one after the other may see different states.
class Statistics {
public:
  Statistics();
  virtual ~Statistics() = default;

  Statistics(const Statistics &) = delete;
  Statistics &operator=(const Statistics &) = delete;

  void add(double sample);
  // Forgets the samples and zeroes every histogram counter; the histogram's
  // limits and bin count stay.
  virtual void reset();
  // Replaces the histogram: `bins` counters over [low, high], plus one below
  // and one above. Throws std::bad_alloc when they cannot be had; the old
  // histogram then stays. The samples so far are not counted into it.
  void set_histogram(double low, double high, unsigned bins);

  double get_mean();
  int get_count();

  // "min/mean/max for COUNT: MIN / MEAN / MAX" in a unit chosen by the
  // maximum, without a line end; returns the unit's exponent (0 seconds,
  // 3 milli, 6 micro, 9 nano; -3 for thousands).
  int print(FILE *stream);
  // The same behind the name, right-aligned in 32 places, and ": ".
  int print(FILE *stream, const char *name);
  // The histogram's counters, one line each; nothing when none is set.
  void print_histogram(FILE *stream);

private:
  void clear() VX_REQUIRES(stats_lock_);

  Mutex stats_lock_;
  double max_ VX_GUARDED_BY(stats_lock_);
  double min_ VX_GUARDED_BY(stats_lock_);
  int count_ VX_GUARDED_BY(stats_lock_) = 0;
  double mean_ VX_GUARDED_BY(stats_lock_) = 0;
  double hist_low_ VX_GUARDED_BY(stats_lock_);
  double hist_high_ VX_GUARDED_BY(stats_lock_);
  unsigned nbins_ VX_GUARDED_BY(stats_lock_) = 0;
  // [0] below hist_low_, [1] to [nbins_] in range, [nbins_ + 1] above hist_high_.
  std::unique_ptr<int[]> bins_ VX_GUARDED_BY(stats_lock_);
};

} // namespace Vexlor
