// SPDX-License-Identifier: MIT
// The discovery command, the acknowledgement filter, the vetting of cameras
// and the camera-found record.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "discovery/camera_vetting.h"
#include "discovery/discovery_datagram.h"

namespace {

using Datagram = std::array<uint8_t, Vexlor::ACKNOWLEDGEMENT_BYTES>;

void put(Datagram &datagram, const Vexlor::TextField &field, const std::string &text) {
  ASSERT_LE(text.size(), field.width);
  std::memcpy(datagram.data() + field.offset, text.data(), text.size());
}

std::vector<uint8_t> acknowledgement(std::size_t length, uint16_t status, uint16_t code) {
  std::vector<uint8_t> bytes(length, 0);
  bytes[0] = static_cast<uint8_t>(status >> 8);
  bytes[1] = static_cast<uint8_t>(status);
  bytes[2] = static_cast<uint8_t>(code >> 8);
  bytes[3] = static_cast<uint8_t>(code);
  return bytes;
}

TEST(DiscoveryCommand, CarriesItsIdBigEndianAndTheIdSkipsZero) {
  const struct {
    uint16_t id;
    Vexlor::DiscoveryCommand bytes;
    uint16_t next;
  } cases[] = {
      {1, {0x42, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01}, 2},
      {0x1234, {0x42, 0x01, 0x00, 0x02, 0x00, 0x00, 0x12, 0x34}, 0x1235},
      {0xFFFF, {0x42, 0x01, 0x00, 0x02, 0x00, 0x00, 0xFF, 0xFF}, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(Vexlor::discovery_command(c.id), c.bytes);
    EXPECT_EQ(Vexlor::next_request_id(c.id), c.next);
  }
}

TEST(AcknowledgementFilter, KeepsOnlySuccessfulDiscoveryAcknowledgementsOfTheShortestLengthOrMore) {
  const struct {
    const char *what;
    std::vector<uint8_t> bytes;
    bool kept;
  } cases[] = {
      {"195 bytes", acknowledgement(195, 0, 3), false},
      {"196 bytes", acknowledgement(196, 0, 3), true},
      {"256 bytes", acknowledgement(256, 0, 3), true},
      {"2000 bytes", acknowledgement(2000, 0, 3), true},
      {"status 0x8001", acknowledgement(256, 0x8001, 3), false},
      {"status 0x0001", acknowledgement(256, 0x0001, 3), false},
      {"code 0x0005", acknowledgement(256, 0, 0x0005), false},
      {"code 0x0300", acknowledgement(256, 0, 0x0300), false},
      {"the command itself", acknowledgement(256, 0x4201, 0x0002), false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(Vexlor::is_discovery_acknowledgement(c.bytes.data(), c.bytes.size()), c.kept)
        << c.what;
}

TEST(CameraVetting, TheWholeManufacturerNameMustBeTheMakerInAnyCase) {
  const struct {
    const char *name;
    bool maker;
  } cases[] = {
      {"vexlor", true}, {"VEXLOR", true},   {"VexLor", true},   {"vexlorX", false},
      {"vexlo", false}, {"xvexlor", false}, {"vexlor ", false}, {"", false},
      {"ve xlor", false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(Vexlor::is_vexlor_manufacturer(c.name), c.maker) << '"' << c.name << '"';
}

TEST(CameraVetting, DeviceVersionsFrom236OnAreSupported) {
  const struct {
    const char *text;
    bool supported;
  } cases[] = {
      {"2.3.6", true},           {"2.4.0", true},      {"3.0.0", true},       {"2.10.1", true},
      {"2.10.0", true},          {"2.3.5", false},     {"1.9.9", false},      {"2.2.10", false},
      {"2..3.6", true},          {" 2.3.6", true},     {"2.3.6-rc1", true},   {"2.4", true},
      {"3", true},               {"2.3", false},       {"", false},           {"v2.3.6", false},
      {"99999999999.3.6", true}, {"-3.0.0", false},    {".2.3.6.", true},     {"2.3.+6", true},
  };
  for (const auto &c : cases)
    EXPECT_EQ(Vexlor::is_supported_version(Vexlor::parse_device_version(c.text)), c.supported)
        << '"' << c.text << '"';
}

TEST(CameraVetting, NumbersAreClampedToInt) {
  const Vexlor::DeviceVersion high = Vexlor::parse_device_version("99999999999.-99999999999.7");
  EXPECT_EQ(high.major, 2147483647);
  EXPECT_EQ(high.minor, -2147483647 - 1);
  EXPECT_EQ(high.patch, 7);
}

// A version that fills its field without a NUL is read within the field: the
// manufacturer information after it would make "2.3" + dots into 2.3.9.
TEST(CameraVetting, AnUnterminatedVersionIsReadWithinItsField) {
  Datagram datagram{};
  put(datagram, Vexlor::DEVICE_VERSION, "2.3" + std::string(29, '.'));
  put(datagram, Vexlor::MANUFACTURER_INFO, "9");
  const std::string text = Vexlor::field_text(datagram, Vexlor::DEVICE_VERSION);
  EXPECT_EQ(text.size(), 32u);
  EXPECT_FALSE(Vexlor::is_supported_version(Vexlor::parse_device_version(text)));
}

TEST(CameraInformationCopy, FullFieldsArriveWholeWithoutTheirNeighbours) {
  Datagram datagram{};
  const struct {
    Vexlor::TextField field;
    char fill;
  } fields[] = {
      {Vexlor::MANUFACTURER_NAME, 'M'}, {Vexlor::MODEL_NAME, 'D'},
      {Vexlor::DEVICE_VERSION, 'V'},    {Vexlor::MANUFACTURER_INFO, 'I'},
      {Vexlor::SERIAL_NUMBER, 'S'},     {Vexlor::USER_DEFINED_NAME, 'U'},
  };
  for (const auto &f : fields)
    put(datagram, f.field, std::string(f.field.width, f.fill));
  VX_CAMERA_INFORMATION record;
  std::memset(&record, 0x5A, sizeof record);
  record.overall_flags = 0;
  record.serial_number_flags = 0;
  Vexlor::copy_camera_information(datagram, record);
  EXPECT_EQ(std::string(record.manufacturer_name), std::string(32, 'M'));
  EXPECT_EQ(std::string(record.model_name), std::string(32, 'D'));
  EXPECT_EQ(std::string(record.device_version), std::string(32, 'V'));
  EXPECT_EQ(std::string(record.manufacturer_info), std::string(48, 'I'));
  EXPECT_EQ(std::string(record.serial_number), std::string(16, 'S'));
  EXPECT_EQ(std::string(record.user_defined_name), std::string(16, 'U'));
  EXPECT_EQ(record.serial_number_flags, 0u);
}

TEST(CameraInformationCopy, AShortAcknowledgementGivesEmptyAndCutTexts) {
  Datagram datagram{};
  put(datagram, Vexlor::MANUFACTURER_NAME, "Vexlor");
  put(datagram, Vexlor::MANUFACTURER_INFO, std::string(48, 'I'));
  put(datagram, Vexlor::SERIAL_NUMBER, "S1");
  // What is kept of a 196-byte acknowledgement: zero from byte 196 on.
  std::memset(datagram.data() + Vexlor::ACKNOWLEDGEMENT_MIN_BYTES, 0,
              datagram.size() - Vexlor::ACKNOWLEDGEMENT_MIN_BYTES);
  VX_CAMERA_INFORMATION record{};
  Vexlor::copy_camera_information(datagram, record);
  EXPECT_EQ(std::string(record.manufacturer_name), "Vexlor");
  EXPECT_EQ(std::string(record.manufacturer_info), std::string(20, 'I'));
  EXPECT_EQ(std::string(record.serial_number), "");
  EXPECT_EQ(std::string(record.user_defined_name), "");
}

} // namespace
