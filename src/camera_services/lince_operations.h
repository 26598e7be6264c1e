// SPDX-License-Identifier: MIT
// Sensor operations of the Lince family.
#pragma once

#include "camera_services/sensor_operations.h"

class LinceOperations : public SensorOperations {
public:
  explicit LinceOperations(uint32_t sensor_id) : SensorOperations(sensor_id) {}

  uint32_t supported_bit_modes() const override { return 0x1FF; }
  // Ignores `x_offset` and `reserved`. Throws Vexlor::LogicError when either
  // binning/sub-sampling factor of `mode` is 0.
  uint32_t max_frame_rate(uint32_t width, uint32_t height, uint32_t x_offset, uint32_t reserved,
                          uint32_t mode, uint32_t cap) const override;
};
