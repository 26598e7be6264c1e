// SPDX-License-Identifier: MIT
// Which cameras discovery accepts, and the camera-found record it builds for them.
#include "discovery/camera_vetting.h"

#include <climits>
#include <tuple>
#include <vector>

#include "common/copy_text.h"

namespace Vexlor {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// One part read as atoi reads it, but saturating instead of overflowing.
int read_number(const std::string &part) {
  std::size_t at = 0;
  while (at < part.size() && blank(part[at]))
    ++at;
  bool negative = false;
  if (at < part.size() && (part[at] == '+' || part[at] == '-'))
    negative = part[at++] == '-';
  long long value = 0;
  for (; at < part.size() && part[at] >= '0' && part[at] <= '9'; ++at)
    if (value <= INT_MAX)
      value = value * 10 + (part[at] - '0');
  if (negative)
    value = -value;
  if (value > INT_MAX)
    return INT_MAX;
  if (value < INT_MIN)
    return INT_MIN;
  return static_cast<int>(value);
}

std::vector<std::string> non_empty_parts(const std::string &text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t dot = text.find('.', start);
    if (dot == std::string::npos)
      dot = text.size();
    if (dot > start)
      parts.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
  return parts;
}

} // namespace

bool is_vexlor_manufacturer(const std::string &name) {
  static const char MAKER[] = "vexlor";
  if (name.size() != sizeof MAKER - 1)
    return false;
  for (std::size_t index = 0; index < name.size(); ++index)
    if (lower(name[index]) != MAKER[index])
      return false;
  return true;
}

DeviceVersion parse_device_version(const std::string &text) {
  const std::vector<std::string> parts = non_empty_parts(text);
  int numbers[3] = {0, 0, 0};
  for (std::size_t index = 0; index < parts.size() && index < 3; ++index)
    numbers[index] = read_number(parts[index]);
  return {numbers[0], numbers[1], numbers[2]};
}

bool is_supported_version(const DeviceVersion &version) {
  return std::make_tuple(version.major, version.minor, version.patch) >= std::make_tuple(2, 3, 6);
}

void copy_camera_information(const std::array<uint8_t, ACKNOWLEDGEMENT_BYTES> &datagram,
                             VX_CAMERA_INFORMATION &record) {
  copy_text(record.device_version, field_text(datagram, DEVICE_VERSION));
  copy_text(record.manufacturer_info, field_text(datagram, MANUFACTURER_INFO));
  copy_text(record.manufacturer_name, field_text(datagram, MANUFACTURER_NAME));
  copy_text(record.model_name, field_text(datagram, MODEL_NAME));
  copy_text(record.serial_number, field_text(datagram, SERIAL_NUMBER));
  copy_text(record.user_defined_name, field_text(datagram, USER_DEFINED_NAME));
}

} // namespace Vexlor
