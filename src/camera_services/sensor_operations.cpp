// SPDX-License-Identifier: MIT
// Sensor operations shared by both families, and the factory that picks the family.
#include "camera_services/sensor_operations.h"

#include <exception>

#include "camera_services/lince_operations.h"
#include "camera_services/lupa_operations.h"
#include "errors/exception.h"
#include "errors/logger.h"

namespace {

// ceil(value / divisor) without the wrap of (value + divisor - 1).
uint32_t divide_up(uint32_t value, uint32_t divisor) {
  return value / divisor + (value % divisor != 0 ? 1 : 0);
}

} // namespace

SensorOperations::SensorOperations(uint32_t sensor_id)
    : registers_{"0xA020", "0xA024", "0xC020", "0xC054", "0xC058",
                 "0xD300", "0xD304", "0xE830", "0xE84C"},
      sensor_id_(sensor_id) {}

std::unique_ptr<SensorOperations> SensorOperations::create(uint32_t sensor_id) {
  try {
    switch (sensor_id) {
    case LINCE_COLOR:
    case LINCE_MONO:
      return std::make_unique<LinceOperations>(sensor_id);
    case LUPA_COLOR:
    case LUPA_MONO:
      return std::make_unique<LupaOperations>(sensor_id);
    default:
      return nullptr;
    }
  } catch (const Vexlor::Exception &e) {
    logger_print(__FILE__, __LINE__, "Vexlor Exception during sensor operations for %08X:\n%s",
                 sensor_id, e.str().c_str());
  } catch (const std::exception &e) {
    logger_print(__FILE__, __LINE__, "std::exception during sensor operations for %08X:\n%s",
                 sensor_id, e.what());
  }
  return nullptr;
}

uint32_t SensorOperations::frame_bytes(RegisterMap &regs) const {
  const uint32_t width = regs["0xD300"];
  const uint32_t height = regs["0xD304"];
  const uint32_t code = regs["0xC020"];
  if (width == 0 || height == 0) {
    Vexlor::LogicError error;
    error.add(__FILE__, __LINE__, "Wrong W X H: %u X %u", width, height);
    throw error;
  }
  uint32_t line_bytes;
  if (code == 48)
    line_bytes = divide_up(width, 5) * 8; // five pixels in eight bytes
  else if (code == 3 || (code >= 32 && code <= 35))
    line_bytes = divide_up(width, 3) * 4; // three pixels in four bytes
  else
    line_bytes = divide_up(width, 4) * 4; // a byte a pixel, lines padded to four bytes
  return line_bytes * height;
}
