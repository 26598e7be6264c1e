// SPDX-License-Identifier: MIT
// Sensor operations: what depends on the camera's image sensor (limits, frame geometry, rates).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// A register cache: register name ("0x" and four upper-case hexadecimal digits)
// to the register's value.
using RegisterMap = std::map<std::string, uint32_t>;

// The base of the two sensor families. An object is built once per register
// database and never changes; every register value comes from the caller's
// capture register cache at each call. A register missing from that cache
// reads as 0 and is added to it with 0.
//
// Not thread safe; the register database calls it on one thread at a time.
class SensorOperations {
public:
  // Sensor type ids (register 0xC064): the four bytes spell family and variant.
  static constexpr uint32_t LINCE_COLOR = 0x414C3543; // "AL5C"
  static constexpr uint32_t LINCE_MONO = 0x414C354D;  // "AL5M"
  static constexpr uint32_t LUPA_COLOR = 0x4C313343;  // "L13C"
  static constexpr uint32_t LUPA_MONO = 0x4C31334D;   // "L13M"

  // The operations of the sensor with `sensor_id`; null for an id of no known
  // family (without a log line) and when building them fails (logged).
  static std::unique_ptr<SensorOperations> create(uint32_t sensor_id);

  virtual ~SensorOperations() = default;

  SensorOperations(const SensorOperations &) = delete;
  SensorOperations &operator=(const SensorOperations &) = delete;

  // Names of the capture registers these operations read.
  std::vector<std::string> get_registers() const { return registers_; }
  uint32_t sensor_id() const { return sensor_id_; }

  // Mask of the VX_BIT_MODE_* values the sensor offers.
  virtual uint32_t supported_bit_modes() const = 0;
  // The highest frame rate of an ROI, at most `cap`. `x_offset` is the ROI's
  // first column (0xE81C), `mode` the read-out mode (0xE84C), `cap` the
  // camera's ceiling (0xE830); `reserved` is unused.
  virtual uint32_t max_frame_rate(uint32_t width, uint32_t height, uint32_t x_offset,
                                  uint32_t reserved, uint32_t mode, uint32_t cap) const = 0;

  // Bytes one frame of the ROI (0xD300 x 0xD304) takes in camera memory with
  // the bit-mode code of 0xC020. Throws Vexlor::LogicError for an empty ROI.
  uint32_t frame_bytes(RegisterMap &regs) const;

  uint32_t min_frame_rate() const { return 24; }
  uint32_t frame_rate_step() const { return 1; }
  bool is_color() const { return sensor_id_ == LUPA_COLOR || sensor_id_ == LINCE_COLOR; }
  uint32_t max_width(RegisterMap &regs) const { return regs["0xA020"]; }
  uint32_t min_width(RegisterMap &regs) const { return regs["0xC054"]; }
  uint32_t width_step() const { return 2; }
  uint32_t max_height(RegisterMap &regs) const { return regs["0xA024"]; }
  uint32_t min_height(RegisterMap &regs) const { return regs["0xC058"]; }
  uint32_t height_step() const { return 2; }

protected:
  explicit SensorOperations(uint32_t sensor_id);

  std::vector<std::string> registers_;

private:
  const uint32_t sensor_id_;
};
