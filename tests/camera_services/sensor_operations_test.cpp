// SPDX-License-Identifier: MIT
// Sensor operations: family choice, frame geometry and the two frame-rate limits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "camera_services/lince_operations.h"
#include "camera_services/lupa_operations.h"
#include "camera_services/sensor_operations.h"
#include "errors/exception.h"

namespace {

const std::vector<std::string> base_names = {"0xA020", "0xA024", "0xC020", "0xC054", "0xC058",
                                             "0xD300", "0xD304", "0xE830", "0xE84C"};

TEST(SensorOperationsTest, FactoryPicksTheFamilyByIdAndRefusesUnknownIds) {
  struct Case {
    uint32_t id;
    bool lince;
    bool lupa;
    bool color;
  };
  const Case cases[] = {
      {0x414C3543, true, false, true},  {0x414C354D, true, false, false},
      {0x4C313343, false, true, true},  {0x4C31334D, false, true, false},
      {0, false, false, false},         {0x4C313344, false, false, false},
      {0xFFFFFFFF, false, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    auto sensor = SensorOperations::create(c.id);
    if (!c.lince && !c.lupa) {
      EXPECT_EQ(sensor, nullptr);
      continue;
    }
    ASSERT_NE(sensor, nullptr);
    EXPECT_EQ(dynamic_cast<LinceOperations *>(sensor.get()) != nullptr, c.lince);
    EXPECT_EQ(dynamic_cast<LupaOperations *>(sensor.get()) != nullptr, c.lupa);
    EXPECT_EQ(sensor->is_color(), c.color);
    EXPECT_EQ(sensor->sensor_id(), c.id);
    std::vector<std::string> names = base_names;
    if (c.lupa)
      names.push_back("0xE81C");
    EXPECT_EQ(sensor->get_registers(), names);
    EXPECT_EQ(sensor->supported_bit_modes(), c.lince ? 0x1FFu : 0x27u);
  }
}

TEST(SensorOperationsTest, LimitsComeFromTheCacheAndMissingNamesReadAsZero) {
  auto sensor = SensorOperations::create(SensorOperations::LINCE_MONO);
  RegisterMap regs = {{"0xA020", 2560}, {"0xA024", 2048}, {"0xC054", 64}};
  EXPECT_EQ(sensor->max_width(regs), 2560u);
  EXPECT_EQ(sensor->max_height(regs), 2048u);
  EXPECT_EQ(sensor->min_width(regs), 64u);
  EXPECT_EQ(sensor->min_height(regs), 0u);
  EXPECT_EQ(regs.count("0xC058"), 1u);
  EXPECT_EQ(sensor->width_step(), 2u);
  EXPECT_EQ(sensor->height_step(), 2u);
  EXPECT_EQ(sensor->min_frame_rate(), 24u);
  EXPECT_EQ(sensor->frame_rate_step(), 1u);
}

TEST(SensorOperationsTest, FrameBytesPackEachBitModeCode) {
  struct Case {
    uint32_t width, height, code, bytes;
  };
  const Case cases[] = {
      {1280, 1024, 16, 1310720}, {1280, 1024, 32, 1748992}, {1280, 1024, 48, 2097152},
      // Lines round up to whole packing units: 10 pixels.
      {10, 2, 0, 24},  {10, 2, 1, 24},  {10, 2, 2, 24},  {10, 2, 16, 24}, {10, 2, 20, 24},
      {10, 2, 3, 32},  {10, 2, 32, 32}, {10, 2, 34, 32}, {10, 2, 35, 32},
      {10, 2, 31, 24}, {10, 2, 36, 24}, {10, 2, 48, 32}, {11, 1, 48, 24},
  };
  auto sensor = SensorOperations::create(SensorOperations::LUPA_MONO);
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " code " << c.code);
    RegisterMap regs = {{"0xD300", c.width}, {"0xD304", c.height}, {"0xC020", c.code}};
    EXPECT_EQ(sensor->frame_bytes(regs), c.bytes);
  }
}

TEST(SensorOperationsTest, FrameBytesOfAnEmptyRoiThrowAndAddTheMissingName) {
  auto sensor = SensorOperations::create(SensorOperations::LINCE_COLOR);
  RegisterMap no_width = {{"0xD304", 1024}, {"0xC020", 16}};
  try {
    sensor->frame_bytes(no_width);
    FAIL() << "no exception";
  } catch (const Vexlor::LogicError &e) {
    EXPECT_NE(e.str().find("Wrong W X H: 0 X 1024"), std::string::npos) << e.str();
  }
  ASSERT_EQ(no_width.count("0xD300"), 1u);
  EXPECT_EQ(no_width["0xD300"], 0u);

  RegisterMap no_height = {{"0xD300", 1280}, {"0xD304", 0}};
  EXPECT_THROW(sensor->frame_bytes(no_height), Vexlor::LogicError);
}

TEST(SensorOperationsTest, LinceFrameRateFollowsTheRowTiming) {
  struct Case {
    uint32_t width, height, mode, cap, rate;
  };
  const Case cases[] = {
      {1920, 1080, 0x0101, 100000, 634},
      {1920, 1080, 0x10000101, 100000, 529}, // slower clock
      {640, 480, 0x0202, 100000, 3289},
      {2560, 2048, 0x0101, 100000, 253},
      {2048, 1000, 0x0101, 100000, 643},
      {768, 480, 0x0202, 100000, 3289}, // short rows up to 768 with binning
      {769, 480, 0x0202, 100000, 2086},
      {768, 480, 0x0101, 100000, 2086},
      {1920, 1080, 0x0101, 500, 500},
      {1920, 1080, 0x0101, 0, 0},
      // A height at which the cycle count wraps to exactly 0 in 32 bits.
      {2560, 1301505226, 0x0101, 100000, 0},
      {2560, 0xFFFFFFFF, 0x0101, 100000, 0},
  };
  LinceOperations sensor(SensorOperations::LINCE_MONO);
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " mode " << c.mode);
    EXPECT_EQ(sensor.max_frame_rate(c.width, c.height, 12345, 0, c.mode, c.cap), c.rate);
  }
}

TEST(SensorOperationsTest, LinceRefusesAZeroBinningFactor) {
  LinceOperations sensor(SensorOperations::LINCE_COLOR);
  for (uint32_t mode : {0x0000u, 0x0100u, 0x0001u, 0x10000200u}) {
    SCOPED_TRACE(mode);
    try {
      sensor.max_frame_rate(1920, 1080, 0, 0, mode, 1000);
      ADD_FAILURE() << "no exception";
    } catch (const Vexlor::LogicError &e) {
      EXPECT_NE(e.str().find("Got 0 for binning/sub-sampling factor"), std::string::npos);
    }
  }
}

TEST(SensorOperationsTest, LupaFrameRateFollowsTheKernelsTheRoiSpans) {
  struct Case {
    uint32_t x_offset, width, height, cap;
    int64_t kernels;
    uint32_t rate;
  };
  const Case cases[] = {
      {0, 1280, 1024, 100000, 54, 510},
      {0, 1280, 1024, 500, 54, 500},
      {100, 200, 100, 100000, 9, 18181},
      {23, 2, 100, 100000, 2, 30508}, // starts in one kernel, ends in the next
      {24, 24, 100, 100000, 1, 33780},
      {0, 1280, 1024, 0, 54, 0},
      // Offsets whose sum with the width leaves the signed 32-bit range.
      {0x7FFFFFF0, 0x20, 100, 100000, 2, 30508},
      {0xFFFFFFFF, 0xFFFFFFFF, 1000, 100000, 178956972, 0},
  };
  LupaOperations sensor(SensorOperations::LUPA_COLOR);
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "x " << c.x_offset << " w " << c.width << " h " << c.height);
    const auto span = LupaOperations::kernel_span(c.x_offset, c.width);
    EXPECT_EQ(span.k_end - span.k_start + 1, c.kernels);
    EXPECT_EQ(sensor.max_frame_rate(c.width, c.height, c.x_offset, 0, 0x0101, c.cap), c.rate);
  }
}

} // namespace
