// SPDX-License-Identifier: MIT
// The frames one streaming connection sends: headers and data pieces, one write at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "sim/sim_types.h"
#include "sim/wire_message.h"

namespace VexlorSim {

// Frame ids run from `first` to `last` (endless without one); with `loop_to`
// the stream goes on at that id after `last`. Each frame is an 8-byte binary
// header (big-endian length and id) and then its data as one binary message
// in fragments of at most 0x20000 bytes. Not thread safe: the owner guards it.
class FrameStream {
public:
  static constexpr std::uint32_t kPieceBytes = 0x20000;

  FrameStream(std::uint32_t first, std::optional<std::uint32_t> last,
              std::optional<std::uint32_t> loop_to, std::uint32_t frame_length,
              const StreamFaults &faults);

  // The next write or two; nothing once the stream has ended.
  std::vector<WireMessage> next();
  bool finished() const { return finished_; }
  // Headers and frame data bytes handed out by next() so far.
  std::uint64_t headers_sent() const { return serial_; }
  std::uint64_t data_bytes_sent() const { return data_bytes_; }
  // Whether the next write would pass `point` of the `frame`th frame sent (from 1).
  bool at(unsigned frame, HoldPoint point) const;
  // Ends the stream once the frame being sent is complete.
  void stop_after_current();

private:
  static constexpr std::uint32_t kHeaderNext = 0xFFFFFFFFu;

  std::vector<WireMessage> header();
  WireMessage data_piece();
  void advance();

  std::uint32_t id_;
  std::optional<std::uint32_t> last_;
  std::optional<std::uint32_t> loop_to_;
  std::uint32_t frame_length_;
  StreamFaults faults_;
  std::uint32_t length_ = 0;           // length of the frame being sent
  std::uint32_t offset_ = kHeaderNext; // next data byte of that frame
  unsigned serial_ = 0;
  std::uint64_t data_bytes_ = 0;
  bool finished_ = false;
};

} // namespace VexlorSim
