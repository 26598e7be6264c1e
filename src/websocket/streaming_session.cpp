// SPDX-License-Identifier: MIT
// One camera's frame stream on one streaming channel, written straight into the host's queued buffers.
#include "websocket/streaming_session.h"

#include <cinttypes>
#include <cstddef>
#include <cstring>
#include <exception>
#include <utility>

#include "camera_services/stream.h"
#include "errors/exception.h"
#include "errors/logger.h"
#include "thread/message.h"
#include "vexlor/vexlor.h"
#include "websocket/channel_sessions.h"

namespace {

constexpr std::uint32_t HEADER_BYTES = 8;

// Streaming connections keep the flow off while the host has no buffer
// queued, and could not read the answer to a ping then: they are never hung
// up for being idle (these are the longest times the policy can express,
// about 18 hours).
const lws_retry_bo_t idle_policy = {nullptr, 0, 0, 0xFFFF, 0xFFFF, 0};

std::uint32_t big_endian(const std::uint8_t *bytes) {
  return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
         static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
}

} // namespace

StreamingSession::StreamingSession(lws_context *context, std::string address, LwsCalls &calls)
    : WsSession(context, std::move(address), calls) {
  connect_info_.retry_and_idle_policy = &idle_policy;
  // A session made for a read that waits for its connection; one big enough
  // for the reads a host queues at once on a channel.
  rx_queue_.reserve(16);
}

StreamingSession::~StreamingSession() {
  stop_thread();
  hand_back_all(STREAM_CLOSED | (rx_state_ != 0 ? STREAM_ABORTED : 0), 2);
}

int StreamingSession::break_session(const char *failure) {
  logger_print(__FILE__, __LINE__, "Stream from %s on %s broken; closing its session:\n%s", address_.c_str(),
               protocol_name(), failure);
  // As on a shut-down, except that the connection closes now: later receives are ignored.
  shutting_down_ = true;
  hand_back_all(STREAM_CLOSED | (rx_state_ != 0 ? STREAM_ABORTED : 0), 2);
  return -1;
}

int StreamingSession::established() {
  return guarded([this] {
    if (connection_established_)
      throw Vexlor::LogicError(__FILE__, __LINE__, "Connection already established");
    connection_established_ = true;
    apply_flow_rule();
    if (!tx_queue_.empty() && lws_.callback_on_writable(wsi_) < 0)
      throw Vexlor::LogicError(__FILE__, __LINE__, "lws_callback_on_writable() failed");
    return 0;
  });
}

int StreamingSession::writable() {
  if (!shutting_down_)
    return WsSession::writable();
  // libwebsockets must be able to read the close.
  set_rx_flow(true);
  hand_back_all(STREAM_CLOSED | (rx_state_ != 0 ? STREAM_ABORTED : 0), 2);
  return WsSession::writable();
}

void StreamingSession::shutdown() {
  if (!connection_established_)
    hand_back_all(STREAM_CLOSED, 2);
  WsSession::shutdown();
}

int StreamingSession::receive(const void *data, size_t length) {
  if (shutting_down_)
    return 0;
  return guarded([&] {
    take(static_cast<const std::uint8_t *>(data), length);
    apply_flow_rule();
    return 0;
  });
}

void StreamingSession::take(const std::uint8_t *bytes, std::size_t count) {
  const char *name = protocol_name();
  if (!rx_on_) {
    Vexlor::LogicError error;
    error.add(__FILE__, __LINE__, "%s LWS_CALLBACK_CLIENT_RECEIVE with rx_on false [%s]", name, address_.c_str());
    throw error;
  }
  if (count > RX_PIECE) {
    Vexlor::LogicError error;
    error.add(__FILE__, __LINE__, "%s Got %zu Rx bytes > max expected (%u) [%s]", name, count, RX_PIECE,
              address_.c_str());
    throw error;
  }
  if (rx_queue_.empty()) {
    Vexlor::LogicError error;
    error.add(__FILE__, __LINE__, "%s rx_queue empty; should not be [%s]", name, address_.c_str());
    throw error;
  }
  while (count > 0) {
    if (rx_state_ == 0 && count == HEADER_BYTES) {
      start_frame(bytes);
      bytes += HEADER_BYTES;
      count = 0;
      continue;
    }
    if (rx_state_ != 1) {
      Vexlor::LogicError error;
      error.add(__FILE__, __LINE__, "Bad state: %d", rx_state_);
      throw error;
    }
    if (rx_queue_.empty()) {
      Vexlor::LogicError error;
      error.add(__FILE__, __LINE__, "%s rx_queue empty; should not be [%s]", name, address_.c_str());
      throw error;
    }
    const std::uint32_t n = count < buffer_remaining_ ? static_cast<std::uint32_t>(count) : buffer_remaining_;
    std::memcpy(write_ptr_, bytes, n);
    write_ptr_ += n;
    bytes += n;
    count -= n;
    buffer_remaining_ -= n;
    total_queued_buffer_space_ -= n;
    buffer_fill_ += n;
    frame_data_count_ += n;
    if (frame_data_count_ > frame_length_) {
      Vexlor::RuntimeError error;
      error.add(__FILE__, __LINE__, "frame_data_count [%" PRIu64 "] > frame_length [%u]. Did we drop a buffer?",
                frame_data_count_, frame_length_);
      throw error;
    }
    const bool frame_ended = frame_data_count_ == frame_length_;
    if (frame_ended) {
      frame_flags_ |= STREAM_FRAME_END;
      rx_state_ = 0;
    }
    if (buffer_remaining_ < RX_PIECE || frame_ended) {
      complete_front();
      if (shutting_down_)
        return; // the session closed after this read: the rest is ignored
    }
  }
}

void StreamingSession::start_frame(const std::uint8_t *header) {
  frame_length_ = big_endian(header);
  frame_id_ = big_endian(header + 4);
  frame_data_count_ = 0;
  rx_state_ = 1;
  frame_flags_ = STREAM_FRAME_START;
}

void StreamingSession::complete_front() {
  Vexlor::Message *message = rx_queue_.front();
  rx_queue_.erase(rx_queue_.begin());
  _Stream &read = payload(message);
  total_queued_buffer_space_ -= read.size() - buffer_fill_;
  read.set_result(frame_length_, frame_id_, frame_flags_, buffer_fill_);
  frame_flags_ = 0;
  point_at_front();
  pass_on(message);
  if (rx_queue_.empty() && total_queued_buffer_space_ != 0) {
    Vexlor::LogicError error;
    error.add(__FILE__, __LINE__, "total_queued_buffer_space is %" PRIu64 "; should be zero",
              total_queued_buffer_space_);
    throw error;
  }
}

void StreamingSession::point_at_front() {
  if (rx_queue_.empty()) {
    write_ptr_ = nullptr;
    buffer_remaining_ = 0;
    buffer_fill_ = 0;
    return;
  }
  _Stream &front = payload(rx_queue_.front());
  write_ptr_ = static_cast<std::uint8_t *>(front.buffer());
  buffer_remaining_ = front.size();
  buffer_fill_ = 0;
}

void StreamingSession::post_rx_buffer(Vexlor::Message *message) {
  _Stream &read = payload(message);
  rx_queue_.push_back(message);
  total_queued_buffer_space_ += read.size();
  if (rx_queue_.size() > 1)
    return;
  point_at_front();
  apply_flow_rule();
}

void StreamingSession::set_rx_flow(bool on) {
  if (on == rx_on_)
    return;
  rx_on_ = on;
  lws_.rx_flow_control(wsi_, on ? 1 : 0);
}

void StreamingSession::abort_rx() {
  hand_back_all(STREAM_CLOSED | STREAM_ABORTED, 1);
}

void StreamingSession::handle_message(Vexlor::Message *message) { message->forward(); }

void StreamingSession::pass_on(Vexlor::Message *message) { complete_message(message, 1); }

void StreamingSession::hand_back(Vexlor::Message *message, int status) { complete_message(message, status); }

void StreamingSession::hand_back_all(std::uint32_t flags, int status) {
  // Each read leaves the queue before it is forwarded, so that a failing
  // forward can never make a later pass hand it back again.
  while (!rx_queue_.empty()) {
    Vexlor::Message *message = rx_queue_.front();
    rx_queue_.erase(rx_queue_.begin());
    try {
      payload(message).set_result(0, 0, flags, 0);
      hand_back(message, status);
    } catch (const Vexlor::Exception &exception) {
      logger_print(__FILE__, __LINE__, "Handing back a queued read failed: %s", exception.str().c_str());
    } catch (const std::exception &exception) {
      logger_print(__FILE__, __LINE__, "Handing back a queued read failed: %s", exception.what());
    }
  }
  reset_buffer_state();
}

void StreamingSession::reset_buffer_state() {
  write_ptr_ = nullptr;
  buffer_remaining_ = 0;
  buffer_fill_ = 0;
  total_queued_buffer_space_ = 0;
  frame_flags_ = 0;
}

void StreamingSession::apply_flow_rule() { set_rx_flow(total_queued_buffer_space_ >= RX_PIECE); }

_Stream &StreamingSession::payload(Vexlor::Message *message) const {
  auto *read = dynamic_cast<_Stream *>(message);
  if (read == nullptr)
    throw Vexlor::LogicError(__FILE__, __LINE__, "Wrong message type (need _Stream)");
  return *read;
}

DownloadSession::DownloadSession(lws_context *context, std::string address, LwsCalls &calls)
    : StreamingSession(context, std::move(address), calls) {
  connect_info_.protocol = NAME;
}

DownloadSession::~DownloadSession() {
  // A session that ends before its answer, not only by a shut-down (a broken
  // stream, a failed connection), leaves the camera unstarted.
  if (start_ && !answered_)
    start_->called_off.store(true);
  // Before the base hands back what is still queued, which came after these.
  for (const Kept &kept : kept_) {
    try {
      complete_message(kept.message, kept.status);
    } catch (const Vexlor::Exception &exception) {
      logger_print(__FILE__, __LINE__, "Handing back a download read failed: %s", exception.str().c_str());
    } catch (const std::exception &exception) {
      logger_print(__FILE__, __LINE__, "Handing back a download read failed: %s", exception.what());
    }
  }
}

void DownloadSession::start_answered(const DownloadStart *start, bool started, std::uint32_t end_frame) {
  if (start == nullptr || start != start_.get() || answered_ || shutting_down_)
    return; // a notice of an earlier session, or one that already closes
  answered_ = true;
  if (!started) {
    logger_print(__FILE__, __LINE__, "Download from %s did not start; closing its session", address_.c_str());
    hand_back_all(STREAM_CLOSED | STREAM_ABORTED, 2);
    shutdown();
    return;
  }
  end_frame_ = end_frame;
  std::vector<Kept> filled;
  filled.swap(kept_);
  std::size_t next = 0;
  try {
    for (; next < filled.size(); ++next)
      pass_on(filled[next].message); // past the range's last frame, they stay kept
  } catch (...) {
    // A failed shut-down left the one it ended kept: the rest stay kept too,
    // so that the session's end hands every read back.
    kept_.insert(kept_.end(), filled.begin() + static_cast<std::ptrdiff_t>(next) + 1, filled.end());
    throw;
  }
}

void DownloadSession::shutdown() {
  if (start_ && !answered_)
    start_->called_off.store(true); // a start not yet made is never made
  StreamingSession::shutdown();
}

void DownloadSession::pass_on(Vexlor::Message *message) {
  if (shutting_down_ || (start_ && !answered_)) {
    // Closing, or the range's end not known yet: kept.
    kept_.push_back({message, 1});
    return;
  }
  if (!answered_) {
    StreamingSession::pass_on(message);
    return;
  }
  auto &read = dynamic_cast<_Stream &>(*message);
  VX_READ_STREAM result;
  read.copy_out(&result);
  if ((result.flags & STREAM_FRAME_END) == 0 || result.frame_id != end_frame_ || result.bytes == 0) {
    StreamingSession::pass_on(message);
    return;
  }
  logger_print(__FILE__, __LINE__, "Begin download session shutdown for %s (flags: 0x%x, id: %u/%u, length: %u",
               address_.c_str(), result.flags, result.frame_id, end_frame_, static_cast<std::uint32_t>(result.bytes));
  read.set_result(static_cast<std::uint32_t>(result.frame_length), result.frame_id, result.flags | STREAM_CLOSED,
                  static_cast<std::uint32_t>(result.bytes));
  kept_.push_back({message, 1});
  shutdown();
}

void DownloadSession::hand_back(Vexlor::Message *message, int status) { kept_.push_back({message, status}); }

PlaybackSession::PlaybackSession(lws_context *context, std::string address, LwsCalls &calls)
    : StreamingSession(context, std::move(address), calls) {
  connect_info_.protocol = NAME;
}
