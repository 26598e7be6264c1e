// SPDX-License-Identifier: MIT
// The Lupa family's frame-rate limit from the read-out kernels an ROI spans.
#include "camera_services/lupa_operations.h"

#include <cmath>

LupaOperations::LupaOperations(uint32_t sensor_id) : SensorOperations(sensor_id) {
  registers_.push_back("0xE81C");
}

LupaOperations::KernelSpan LupaOperations::kernel_span(uint32_t x_offset, uint32_t width) {
  // 64-bit signed: offset plus width overflows 32 bits for a large offset, and
  // an empty ROI at column 0 must give -1 / 24 = 0 (truncation toward zero).
  const int64_t last_column = int64_t{x_offset} + int64_t{width} - 1;
  return {int64_t{x_offset} / 24, last_column / 24};
}

uint32_t LupaOperations::max_frame_rate(uint32_t width, uint32_t height, uint32_t x_offset,
                                        uint32_t /*reserved*/, uint32_t /*mode*/,
                                        uint32_t cap) const {
  const KernelSpan span = kernel_span(x_offset, width);
  const int64_t kernels = span.k_end - span.k_start + 1; // at least 0
  double rate = 63000000.0 / ((2.0 * static_cast<double>(kernels) + 12.0) * height + 465.0);
  if (rate > static_cast<double>(cap))
    rate = static_cast<double>(cap);
  return static_cast<uint32_t>(std::floor(rate));
}
