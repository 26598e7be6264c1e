// SPDX-License-Identifier: MIT
// The latency summary the benchmarks print: the median, the 99th percentile and, where asked, the maximum.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <utility>
#include <vector>

namespace VexlorBench {

struct Percentiles {
  double p50_us;
  double p99_us;
  double max_us;
};

// How a summary cuts its samples and lays out its line.
struct SummaryForm {
  bool drop_warm_up = true; // the first tenth of the samples
  bool show_max = false;
  int name_width = 40;
  int figure_width = 8;
};

// The figures of `samples`, in microseconds; there must be at least one.
inline Percentiles percentiles(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  const std::size_t count = samples.size();
  return {samples[count / 2], samples[std::min(count - 1, count * 99 / 100)], samples.back()};
}

// Prints the figures of `samples` after `name`, and returns them.
inline Percentiles summarise(const char *name, std::vector<double> samples, const SummaryForm &form = {}) {
  if (form.drop_warm_up)
    samples.erase(samples.begin(), samples.begin() + samples.size() / 10);
  const std::size_t count = samples.size();
  const Percentiles result = percentiles(std::move(samples));
  std::printf("%-*s p50 %*.1f  p99 %*.1f", form.name_width, name, form.figure_width, result.p50_us,
              form.figure_width, result.p99_us);
  if (form.show_max)
    std::printf("  max %*.1f", form.figure_width, result.max_us);
  std::printf(" us  (%zu)\n", count);
  return result;
}

} // namespace VexlorBench
