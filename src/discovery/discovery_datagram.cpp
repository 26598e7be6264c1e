// SPDX-License-Identifier: MIT
// The GVCP discovery command and acknowledgement as they travel on the wire.
#include "discovery/discovery_datagram.h"

#include <algorithm>
#include <cstring>

namespace Vexlor {

namespace {

uint16_t big_endian_16(const uint8_t *bytes) {
  return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

} // namespace

DiscoveryCommand discovery_command(uint16_t request_id) {
  return {0x42,
          0x01,
          0x00,
          0x02,
          0x00,
          0x00,
          static_cast<uint8_t>(request_id >> 8),
          static_cast<uint8_t>(request_id & 0xFF)};
}

uint16_t next_request_id(uint16_t request_id) {
  const uint16_t next = static_cast<uint16_t>(request_id + 1);
  return next == 0 ? 1 : next;
}

bool is_discovery_acknowledgement(const uint8_t *bytes, std::size_t length) {
  constexpr uint16_t SUCCESS = 0x0000;
  constexpr uint16_t DISCOVERY_ACK = 0x0003;
  return length >= ACKNOWLEDGEMENT_MIN_BYTES && big_endian_16(bytes) == SUCCESS &&
         big_endian_16(bytes + 2) == DISCOVERY_ACK;
}

bool keep_acknowledgement(const uint8_t *bytes, std::size_t length,
                          std::array<uint8_t, ACKNOWLEDGEMENT_BYTES> &kept) {
  if (!is_discovery_acknowledgement(bytes, length))
    return false;
  kept.fill(0);
  std::memcpy(kept.data(), bytes, std::min(length, kept.size()));
  return true;
}

std::string field_text(const std::array<uint8_t, ACKNOWLEDGEMENT_BYTES> &datagram,
                       const TextField &field) {
  const char *start = reinterpret_cast<const char *>(datagram.data() + field.offset);
  const void *nul = std::memchr(start, '\0', field.width);
  const std::size_t length =
      nul != nullptr ? static_cast<std::size_t>(static_cast<const char *>(nul) - start) : field.width;
  return std::string(start, length);
}

} // namespace Vexlor
