// SPDX-License-Identifier: MIT
// Sensor operations of the Lupa family.
#pragma once

#include "camera_services/sensor_operations.h"

class LupaOperations : public SensorOperations {
public:
  // The first and last 24-column read-out kernel an ROI touches.
  struct KernelSpan {
    int64_t k_start;
    int64_t k_end;
  };

  // Adds the ROI x offset (0xE81C) to the registers read.
  explicit LupaOperations(uint32_t sensor_id);

  uint32_t supported_bit_modes() const override { return 0x27; }
  // Ignores `reserved` and `mode`.
  uint32_t max_frame_rate(uint32_t width, uint32_t height, uint32_t x_offset, uint32_t reserved,
                          uint32_t mode, uint32_t cap) const override;

  static KernelSpan kernel_span(uint32_t x_offset, uint32_t width);
};
