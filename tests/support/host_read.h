// SPDX-License-Identifier: MIT
// A host's read buffer and the record that hands it to a stream read.
#pragma once

#include <cstddef>
#include <vector>

#include "vexlor/vexlor.h"

namespace VexlorTestSupport {

// The record points into the buffer, so neither moves.
struct HostRead {
  explicit HostRead(std::size_t size = VX_STREAM_BUFFER_MIN) : buffer(size) {
    VX_read_stream_init(&record, sizeof record);
    record.buffer = buffer.data();
    record.size = buffer.size();
  }
  HostRead(const HostRead &) = delete;
  HostRead &operator=(const HostRead &) = delete;

  std::vector<unsigned char> buffer;
  VX_READ_STREAM record;
};

} // namespace VexlorTestSupport
