// SPDX-License-Identifier: MIT
// The data pattern of the simulated camera's frames, for checking delivered frame bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace VexlorSim {

// Byte `offset` of the frame with id `frame_id`. Neighbouring bytes, bytes
// 256 apart, bytes 64 KiB apart and the same offset in neighbouring frames
// all differ, so a lost, repeated, shifted or swapped piece shows.
inline std::uint8_t frame_byte(std::uint32_t frame_id, std::uint32_t offset) {
  return static_cast<std::uint8_t>(offset * 7u ^ offset >> 8 ^ (offset >> 16) * 29u ^ frame_id * 13u);
}

// The number of leading bytes of `data` that match the pattern of frame
// `frame_id` from `offset` on: `length` when all of them do.
inline std::size_t matching_frame_bytes(std::uint32_t frame_id, std::uint32_t offset,
                                        const void *data, std::size_t length) {
  const auto *bytes = static_cast<const std::uint8_t *>(data);
  for (std::size_t index = 0; index < length; ++index)
    if (bytes[index] != frame_byte(frame_id, offset + static_cast<std::uint32_t>(index)))
      return index;
  return length;
}

} // namespace VexlorSim
