// SPDX-License-Identifier: MIT
// Stream requests: the request's working copy of the host's read record.
#include "camera_services/stream.h"

#include <cstring>
#include <utility>

#include "errors/exception.h"

_Stream::_Stream(const char *protocol, VX_READ_STREAM *record, bool enable, bool stop,
                 CameraServices *services, std::string address, ClientContext *client, std::uint32_t camera)
    : record_(record), address_(std::move(address)), protocol_(protocol), services_(services),
      client_(client), camera_(camera), enable_(enable), stop_(stop) {
  std::memcpy(&copy_, record, sizeof copy_);
  if (record->major != 1 || record->minor != 0) {
    Vexlor::RuntimeError error;
    error.add(__FILE__, __LINE__, "Wrong API version");
    throw error;
  }
}

std::uint32_t _Stream::size() const {
  return copy_.size > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(copy_.size);
}

void _Stream::copy_out(VX_READ_STREAM *destination) const {
  std::memcpy(destination, &copy_, sizeof copy_);
}

void _Stream::set_result(std::uint32_t frame_length, std::uint32_t frame_id, std::uint32_t flags,
                         std::uint32_t bytes) {
  copy_.frame_length = frame_length;
  copy_.frame_id = frame_id;
  copy_.flags = flags;
  copy_.bytes = bytes;
}
