// SPDX-License-Identifier: MIT
// The Lince family's frame-rate limit from its row timing.
#include "camera_services/lince_operations.h"

#include <algorithm>

#include "errors/exception.h"

namespace {

constexpr uint32_t SLOW_CLOCK_BIT = 0x10000000; // read-out mode bit 28

struct RowTiming {
  uint64_t length;    // clocks per row
  uint64_t overhead;  // A: clocks before the first row, rounded up to whole rows
  uint64_t trailer;   // B: clocks after the last row
};

RowTiming row_timing(uint32_t width, uint32_t mode) {
  const bool slow = (mode & SLOW_CLOCK_BIT) != 0;
  if (width <= 768 && (mode & 0xFF) >= 2)
    return {52, 203, 680};
  if (width <= 1280)
    return slow ? RowTiming{84, 98, 211} : RowTiming{84, 117, 251};
  if (width <= 1920)
    return slow ? RowTiming{124, 168, 735} : RowTiming{124, 203, 1022};
  if (width <= 2048)
    return slow ? RowTiming{132, 168, 735} : RowTiming{132, 203, 1022};
  return slow ? RowTiming{165, 168, 723} : RowTiming{165, 203, 858};
}

} // namespace

uint32_t LinceOperations::max_frame_rate(uint32_t width, uint32_t height, uint32_t /*x_offset*/,
                                         uint32_t /*reserved*/, uint32_t mode,
                                         uint32_t cap) const {
  if ((mode & 0xFF) * ((mode >> 8) & 0xFF) == 0) {
    Vexlor::LogicError error;
    error.add(__FILE__, __LINE__, "Got 0 for binning/sub-sampling factor");
    throw error;
  }
  const RowTiming timing = row_timing(width, mode);
  const uint64_t clock = (mode & SLOW_CLOCK_BIT) != 0 ? 72000000 : 86400000;
  // 64 bits: a camera's height can make the 32-bit cycle count wrap, even to 0.
  const uint64_t rows = uint64_t{height} + (timing.overhead + timing.length - 1) / timing.length + 5;
  const uint64_t cycles = timing.length * rows + 3 * timing.length + 2 + timing.trailer;
  return static_cast<uint32_t>(std::min<uint64_t>(clock / cycles, cap));
}
