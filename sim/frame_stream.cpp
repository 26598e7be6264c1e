// SPDX-License-Identifier: MIT
// The frames one streaming connection sends: headers and data pieces, one write at a time.
#include "sim/frame_stream.h"

#include <algorithm>
#include <cstring>

#include "sim/frame_pattern.h"

namespace VexlorSim {
namespace {

void append_big_endian(std::string &bytes, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    bytes.push_back(static_cast<char>(value >> shift));
}

// Within one 64 KiB block, frame_byte() depends on the offset's low 16 bits
// alone, and on the block and the id only through one XOR constant: copy
// from a table of one block, eight bytes at a time (this keeps the camera
// faster than the clients that read it).
void append_pattern(std::string &bytes, std::uint32_t id, std::uint32_t offset,
                    std::size_t count) {
  static const std::vector<std::uint8_t> block = [] {
    std::vector<std::uint8_t> table(0x10000);
    for (std::uint32_t index = 0; index < table.size(); ++index)
      table[index] = frame_byte(0, index);
    return table;
  }();
  const std::size_t start = bytes.size();
  bytes.resize(start + count);
  char *out = &bytes[start];
  while (count > 0) {
    const std::uint32_t phase = offset & 0xFFFF;
    const std::size_t run = std::min<std::size_t>(count, 0x10000 - phase);
    const std::uint8_t constant = frame_byte(id, offset - phase) ^ frame_byte(0, 0);
    const std::uint64_t spread = 0x0101010101010101ull * constant;
    const std::uint8_t *from = block.data() + phase;
    std::size_t index = 0;
    for (; index + 8 <= run; index += 8) {
      std::uint64_t word;
      std::memcpy(&word, from + index, 8);
      word ^= spread;
      std::memcpy(out + index, &word, 8);
    }
    for (; index < run; ++index)
      out[index] = static_cast<char>(from[index] ^ constant);
    out += run;
    offset += static_cast<std::uint32_t>(run);
    count -= run;
  }
}

WireMessage binary(std::string bytes, bool continuation, bool fin) {
  return {WireMessage::Kind::Binary, std::move(bytes), {}, continuation, fin};
}

} // namespace

FrameStream::FrameStream(std::uint32_t first, std::optional<std::uint32_t> last,
                         std::optional<std::uint32_t> loop_to, std::uint32_t frame_length,
                         const StreamFaults &faults)
    : id_(first), last_(last), loop_to_(loop_to), frame_length_(std::max(frame_length, 1u)),
      faults_(faults) {
  finished_ = last_ && *last_ < first;
}

void FrameStream::stop_after_current() {
  if (offset_ == kHeaderNext)
    finished_ = true;
  else {
    last_ = id_;
    loop_to_.reset();
  }
}

bool FrameStream::at(unsigned frame, HoldPoint point) const {
  if (finished_)
    return false;
  if (point == HoldPoint::BeforeHeader)
    return offset_ == kHeaderNext && serial_ + 1 == frame;
  return offset_ != kHeaderNext && serial_ == frame && offset_ >= length_ / 2;
}

std::vector<WireMessage> FrameStream::next() {
  if (finished_)
    return {};
  if (offset_ == kHeaderNext)
    return header();
  return {data_piece()};
}

std::vector<WireMessage> FrameStream::header() {
  ++serial_;
  length_ = faults_.zero_length_first && serial_ == 1 ? 0 : frame_length_;
  std::string bytes;
  append_big_endian(bytes, length_);
  append_big_endian(bytes, id_);
  offset_ = 0;
  if (length_ == 0) {
    advance();
    return {binary(bytes, false, true)};
  }
  if (faults_.split_header)
    return {binary(bytes.substr(0, 4), false, true), binary(bytes.substr(4), false, true)};
  if (faults_.header_with_data) {
    WireMessage piece = data_piece();
    piece.bytes.insert(0, bytes);
    return {piece};
  }
  return {binary(bytes, false, true)};
}

WireMessage FrameStream::data_piece() {
  const bool cut = faults_.close_mid_frame == serial_;
  const std::uint32_t end = cut ? length_ / 2 : length_;
  if (offset_ >= end && cut)
    return {WireMessage::Kind::Close, {}, {}};
  const std::uint32_t piece =
      faults_.piece_bytes != 0 ? std::min(faults_.piece_bytes, kPieceBytes) : kPieceBytes;
  const std::uint32_t count = std::min(piece, end - offset_);
  std::string bytes;
  bytes.reserve(count + faults_.extra_bytes);
  append_pattern(bytes, id_, offset_, count);
  data_bytes_ += count;
  const bool continuation = offset_ != 0 && !faults_.separate_pieces;
  offset_ += count;
  const bool last = offset_ == length_;
  if (last) {
    append_pattern(bytes, id_, offset_, faults_.extra_bytes);
    advance();
  }
  return binary(std::move(bytes), continuation, last || faults_.separate_pieces);
}

void FrameStream::advance() {
  offset_ = kHeaderNext;
  if (last_ && id_ == *last_) {
    if (loop_to_)
      id_ = *loop_to_;
    else
      finished_ = true;
  } else {
    ++id_;
  }
}

} // namespace VexlorSim
