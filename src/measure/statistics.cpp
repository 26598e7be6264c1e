// SPDX-License-Identifier: MIT
// Sample statistics, histogram binning and their one-line report.
#include "measure/statistics.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <new>

namespace Vexlor {

namespace {

struct Unit {
  double above; // applies when the maximum is greater than this
  double factor;
  int exponent;
};

const Unit units[] = {
    {1e9, 1e-3, -3}, {1e6, 1, 0}, {1e3, 1, 0}, {1.0, 1e3, 3}, {1e-9, 1e6, 6}, {1e-12, 1e9, 9},
};

const Unit &unit_for(double max) {
  static const Unit plain{0, 1, 0};
  for (const Unit &unit : units)
    if (max > unit.above)
      return unit;
  return plain;
}

} // namespace

Statistics::Statistics() {
  MutexLock lock(stats_lock_);
  clear();
  hist_low_ = -DBL_MAX;
  hist_high_ = DBL_MAX;
}

void Statistics::clear() {
  max_ = -DBL_MAX;
  min_ = DBL_MAX;
  count_ = 0;
}

void Statistics::add(double sample) {
  MutexLock lock(stats_lock_);
  ++count_;
  if (count_ == 1)
    mean_ = sample;
  else
    mean_ += (sample - mean_) / count_;
  if (sample > max_)
    max_ = sample;
  if (sample < min_)
    min_ = sample;

  // A NaN fails every comparison: it belongs to no bin.
  if (!bins_ || std::isnan(sample))
    return;
  unsigned bin;
  if (sample < hist_low_) {
    bin = 0;
  } else if (sample > hist_high_) {
    bin = nbins_ + 1;
  } else if (nbins_ == 0) {
    return;
  } else {
    // Clamped: rounding may carry a sample just below the top onto it, and
    // infinite limits give no finite position.
    const double position = (sample - hist_low_) / (hist_high_ - hist_low_) * nbins_;
    bin = position >= 0 && position < nbins_ ? 1 + static_cast<unsigned>(position) : nbins_;
  }
  ++bins_[bin];
}

void Statistics::reset() {
  MutexLock lock(stats_lock_);
  clear();
  if (bins_)
    for (size_t i = 0; i < size_t{nbins_} + 2; ++i)
      bins_[i] = 0;
}

void Statistics::set_histogram(double low, double high, unsigned bins) {
  // Sized in size_t, refused before it could wrap; allocated before the old
  // counters are let go.
  if (uint64_t{bins} + 2 > SIZE_MAX / sizeof(int))
    throw std::bad_alloc();
  std::unique_ptr<int[]> counters(new int[size_t{bins} + 2]());
  MutexLock lock(stats_lock_);
  bins_ = std::move(counters);
  nbins_ = bins;
  hist_low_ = low;
  hist_high_ = high;
}

double Statistics::get_mean() {
  MutexLock lock(stats_lock_);
  return count_ > 0 ? mean_ : 0;
}

int Statistics::get_count() {
  MutexLock lock(stats_lock_);
  return count_;
}

int Statistics::print(FILE *stream) {
  MutexLock lock(stats_lock_);
  if (count_ == 0) {
    fprintf(stream, "min/mean/max for          0:     -.--- /     -.--- /     -.---");
    return 0;
  }
  const Unit &unit = unit_for(max_);
  fprintf(stream, "min/mean/max for %10ld: %9.03f / %9.03f / %9.3f", static_cast<long>(count_),
          min_ * unit.factor, mean_ * unit.factor, max_ * unit.factor);
  return unit.exponent;
}

int Statistics::print(FILE *stream, const char *name) {
  fprintf(stream, "%32s: ", name);
  return print(stream);
}

void Statistics::print_histogram(FILE *stream) {
  MutexLock lock(stats_lock_);
  if (!bins_)
    return;
  fprintf(stream, "\n");
  fprintf(stream, "  < %f %ld\n", hist_low_, static_cast<long>(bins_[0]));
  const double span = hist_high_ - hist_low_;
  for (unsigned i = 1; i <= nbins_; ++i)
    fprintf(stream, "    %f - %f %ld\n", hist_low_ + (i - 1) * span / nbins_,
            hist_low_ + i * span / nbins_, static_cast<long>(bins_[i]));
  fprintf(stream, "  > %f %ld\n", hist_high_, static_cast<long>(bins_[size_t{nbins_} + 1]));
}

} // namespace Vexlor
