// SPDX-License-Identifier: MIT
// The GVCP discovery command and acknowledgement as they travel on the wire.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace Vexlor {

// UDP port of the cameras' control protocol: commands go to it.
constexpr uint16_t GVCP_PORT = 3956;

// The bytes of an acknowledgement that are kept: the fields read lie within them.
constexpr std::size_t ACKNOWLEDGEMENT_BYTES = 256;
// The shortest acknowledgement that holds every field up to the start of the
// serial number.
constexpr std::size_t ACKNOWLEDGEMENT_MIN_BYTES = 196;
// A receive buffer for the largest datagram of an Ethernet frame.
constexpr std::size_t RECEIVE_BYTES = 1472;

// A text field of the acknowledgement: offset and width in bytes.
struct TextField {
  std::size_t offset;
  std::size_t width;
};

constexpr TextField MANUFACTURER_NAME{80, 32};
constexpr TextField MODEL_NAME{112, 32};
constexpr TextField DEVICE_VERSION{144, 32};
constexpr TextField MANUFACTURER_INFO{176, 48};
constexpr TextField SERIAL_NUMBER{224, 16};
constexpr TextField USER_DEFINED_NAME{240, 16};

using DiscoveryCommand = std::array<uint8_t, 8>;

// The discovery command with `request_id`: key 0x42, flags 0x01 (acknowledge
// required), command 0x0002, no payload; big-endian.
DiscoveryCommand discovery_command(uint16_t request_id);

// The request id after `request_id`: counts up and skips 0.
uint16_t next_request_id(uint16_t request_id);

// Whether `length` received bytes are a successful discovery acknowledgement
// worth reading: at least ACKNOWLEDGEMENT_MIN_BYTES long, status 0 and
// acknowledge code 0x0003. Neither the length field nor the id is checked.
bool is_discovery_acknowledgement(const uint8_t *bytes, std::size_t length);

// What is kept of a received datagram that is an acknowledgement
// (is_discovery_acknowledgement): its first ACKNOWLEDGEMENT_BYTES bytes, zero
// beyond its length, in `kept`. Returns false, leaving `kept` alone, for any
// other datagram.
bool keep_acknowledgement(const uint8_t *bytes, std::size_t length,
                          std::array<uint8_t, ACKNOWLEDGEMENT_BYTES> &kept);

// The text of `field` in a kept acknowledgement: up to its first NUL, or the
// whole field when it holds none.
std::string field_text(const std::array<uint8_t, ACKNOWLEDGEMENT_BYTES> &datagram,
                       const TextField &field);

} // namespace Vexlor
