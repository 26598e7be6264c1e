// SPDX-License-Identifier: MIT
// Fuzz target: one datagram on the discovery socket, through the acknowledgement filter, the copy
// that is kept of it, the vetting of maker and firmware and the camera-found record's texts.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "discovery/camera_vetting.h"
#include "discovery/discovery_datagram.h"
#include "fuzz/fuzz_target.h"
#include "vexlor/vexlor.h"

namespace {

// A record text holds at most its field's bytes, ends with a NUL and matches the field's text.
template <size_t N>
void check_text(const char (&text)[N], const std::array<uint8_t, Vexlor::ACKNOWLEDGEMENT_BYTES> &kept,
                const Vexlor::TextField &field) {
  const char *end = static_cast<const char *>(std::memchr(text, '\0', N));
  FUZZ_CHECK(end != nullptr);
  const std::string expected = Vexlor::field_text(kept, field);
  FUZZ_CHECK(expected.size() <= field.width);
  FUZZ_CHECK(std::string(text, end) == expected.substr(0, N - 1));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // recvfrom cuts a longer datagram to the receive buffer.
  const size_t length = std::min(size, Vexlor::RECEIVE_BYTES);
  std::array<uint8_t, Vexlor::ACKNOWLEDGEMENT_BYTES> kept{};
  if (!Vexlor::keep_acknowledgement(data, length, kept))
    return 0;
  FUZZ_CHECK(length >= Vexlor::ACKNOWLEDGEMENT_MIN_BYTES);
  const size_t copied = std::min(length, kept.size());
  FUZZ_CHECK(std::memcmp(kept.data(), data, copied) == 0);
  FUZZ_CHECK(std::all_of(kept.begin() + copied, kept.end(), [](uint8_t byte) { return byte == 0; }));

  // The vetting, then the copy that a vetted camera's found event carries
  // (made here for every acknowledgement: it must be safe for any).
  if (Vexlor::is_vexlor_manufacturer(Vexlor::field_text(kept, Vexlor::MANUFACTURER_NAME)))
    FUZZ_CHECK(Vexlor::field_text(kept, Vexlor::MANUFACTURER_NAME).size() == 6);
  const Vexlor::DeviceVersion version =
      Vexlor::parse_device_version(Vexlor::field_text(kept, Vexlor::DEVICE_VERSION));
  if (Vexlor::is_supported_version(version))
    FUZZ_CHECK(version.major >= 2);

  VX_CAMERA_INFORMATION record;
  VX_camera_information_init(&record, sizeof record);
  Vexlor::copy_camera_information(kept, record);
  check_text(record.manufacturer_name, kept, Vexlor::MANUFACTURER_NAME);
  check_text(record.model_name, kept, Vexlor::MODEL_NAME);
  check_text(record.device_version, kept, Vexlor::DEVICE_VERSION);
  check_text(record.manufacturer_info, kept, Vexlor::MANUFACTURER_INFO);
  check_text(record.serial_number, kept, Vexlor::SERIAL_NUMBER);
  check_text(record.user_defined_name, kept, Vexlor::USER_DEFINED_NAME);
  // The copy writes texts only: every flag word stays as initialised.
  FUZZ_CHECK(record.overall_flags == 0 && record.device_version_flags == 0 &&
             record.manufacturer_info_flags == 0 && record.manufacturer_name_flags == 0 &&
             record.model_name_flags == 0 && record.serial_number_flags == 0 &&
             record.user_defined_name_flags == 0);
  return 0;
}
