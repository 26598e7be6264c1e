// SPDX-License-Identifier: MIT
// The hand-over of a download read to the download session, or the notice that asks for its start.
#include "websocket/download_message.h"

#include "camera_services/stream.h"
#include "errors/exception.h"
#include "thread/message.h"
#include "websocket/web_socket.h"

_DownloadMessage::_DownloadMessage(std::string address, std::shared_ptr<DownloadStart> start)
    : address_(std::move(address)), start_(std::move(start)), stream_(nullptr) {}

_DownloadMessage::~_DownloadMessage() = default;

namespace {

const _Stream &stream_payload(Vexlor::Message *stream) {
  const auto *payload = dynamic_cast<const _Stream *>(stream);
  if (payload == nullptr)
    throw Vexlor::LogicError(__FILE__, __LINE__, "Wrong message type (need _Stream)");
  return *payload;
}

} // namespace

_DownloadMessage::_DownloadMessage(Vexlor::Message *stream)
    : address_(stream_payload(stream).address()), stream_(stream) {}
