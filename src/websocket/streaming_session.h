// SPDX-License-Identifier: MIT
// One camera's frame stream on one streaming channel, written straight into the host's queued buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "errors/exception.h"
#include "errors/trace.h"
#include "thread/thread.h"
#include "websocket/protocol_names.h"
#include "websocket/ws_session.h"

class _Stream;

// The camera sends each frame as an 8-byte header (big-endian length and id)
// received alone, then the frame's bytes in receives of at most RX_PIECE
// bytes. Read requests (_Stream messages) queue in arrival order; the front
// one is filled and handed back (completed and forwarded along its route)
// when fewer than RX_PIECE bytes of it are free or its frame has ended, so a
// buffer holds the data of one frame only, from its first byte. Receive flow
// is on exactly while the queued buffers can take a whole receive: with no
// buffer queued, the camera is held back by TCP.
//
// A camera that breaks the stream (a header not received alone, data past
// the frame's length, data while the flow is off or no buffer is queued)
// loses this session only: the failure is logged, the queued reads come back
// as on a shut-down and the connection closes; the next read opens a new
// session. No read is lost or handed back twice: every queued read leaves
// the queue by being completed, at the latest by the destructor.
//
// The session's own thread runs idle and forwards whatever it is sent; its
// protocol stops it when the connection closes or fails, and the destructor
// otherwise, so it has always ended before the session is freed.
//
// WebSocket thread only (and the thread that destroys the WebSocket object,
// once the WebSocket thread has ended).
class StreamingSession : public WsSession, public Vexlor::Thread, public Trace {
public:
  // The largest single receive, and the free space below which a buffer is handed back.
  static constexpr std::uint32_t RX_PIECE = ProtocolNames::STREAM_RX_BUFFER_SIZE;

  StreamingSession(lws_context *context, std::string address, LwsCalls &calls = LwsCalls::library());
  ~StreamingSession() override;

  int established() override;
  int writable() override;
  int receive(const void *data, size_t length) override;
  // Stopped while connecting, the session hands its reads back at once, as
  // on any shut-down; the dropped connection then fails with none queued.
  void shutdown() override;

  // Queues a read request. Throws Vexlor::LogicError "Wrong message type
  // (need _Stream)" for any other message, which then stays the caller's.
  virtual void post_rx_buffer(Vexlor::Message *message);
  virtual void set_rx_flow(bool on);
  // A connection error: hands every queued read back with STREAM_CLOSED |
  // STREAM_ABORTED and status 1.
  void abort_rx();

  // Stops and joins the session's own thread; once done, does nothing.
  void stop_thread() { halt_and_join(); }

  // The session's own thread: forwards every message unchanged.
  void handle_message(Vexlor::Message *message) override;

  // Observers for the in-process tests.
  bool rx_on() const { return rx_on_; }
  std::size_t queued() const { return rx_queue_.size(); }
  std::uint64_t total_queued_buffer_space() const { return total_queued_buffer_space_; }

protected:
  // Ends a read that has been filled: completes it with status 1. A session
  // that knows more of its stream may keep it for a while, or close after it.
  virtual void pass_on(Vexlor::Message *message);
  // Ends a read that comes back unfilled, as hand_back_all does: completes it
  // with `status`. This class's destructor always completes.
  virtual void hand_back(Vexlor::Message *message, int status);
  // Hands back every queued read: set_result (0, 0, flags, 0), `status`.
  void hand_back_all(std::uint32_t flags, int status);

  // Runs one callback's work; a failure closes this session only (see above).
  template <typename Work> int guarded(Work &&work) {
    try {
      return work();
    } catch (const Vexlor::Exception &exception) {
      return break_session(exception.str().c_str());
    } catch (const std::exception &exception) {
      return break_session(exception.what());
    }
  }

private:
  // Logs `failure`, hands the queued reads back and asks for the close.
  int break_session(const char *failure);
  void take(const std::uint8_t *bytes, std::size_t count);
  void start_frame(const std::uint8_t *header);
  void complete_front();
  void point_at_front();
  void reset_buffer_state();
  void apply_flow_rule();
  _Stream &payload(Vexlor::Message *message) const;

  int rx_state_ = 0; // 0: a header is next; 1: receiving frame data
  std::vector<Vexlor::Message *> rx_queue_;
  std::uint32_t frame_length_ = 0;
  std::uint32_t frame_id_ = 0;
  // 64-bit, so that data past a frame of nearly 4 GiB cannot wrap below its length.
  std::uint64_t frame_data_count_ = 0;
  std::uint8_t *write_ptr_ = nullptr;
  std::uint32_t buffer_remaining_ = 0;
  std::uint32_t buffer_fill_ = 0;
  // 64-bit: the buffers queued at once may add up past 4 GiB.
  std::uint64_t total_queued_buffer_space_ = 0;
  std::uint32_t frame_flags_ = 0;
};
