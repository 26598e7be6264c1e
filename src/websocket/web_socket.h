// SPDX-License-Identifier: MIT
// The WebSocket service thread: the one thread that services every camera connection.
#pragma once

#include <atomic>
#include <chrono>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <libwebsockets.h>

#include "thread/counted.h"
#include "thread/mutex.h"
#include "thread/thread.h"

class DownloadSession;
class GvcpListenerProtocol;
class GvcpProtocol;
class StreamingProtocol;
class WsProtocol;

// A process-wide singleton that owns the libwebsockets client context, the
// protocol table and the five protocol objects, and through them every
// connection to every camera. Other threads reach it only with messages:
//
// - GvcpMessage (control requests): sent synchronously; queued at the
//   camera's control session, which answers them one at a time in order.
// - WebSocketMessage (close one camera's session on one sub-protocol).
// - The camera-lost event on its way to the callback thread: every
//   connection made to the camera's address is closed first.
// - Stream requests (_Stream): reads are queued at the camera's session of
//   their channel, made on first use; a download session's first read also
//   asks the camera's service thread for the download's start, with a notice
//   that comes back here to that session only. Stops shut the session down
//   (a download stop then goes on to its owner), live-view switches are
//   written by the live view session. A read that no session can take comes
//   back along its route at once, with STREAM_ABORTED and 0 bytes.
// - Download hand-overs (DownloadMessage, sent by a camera's service thread):
//   the synchronous read is queued at the download session as a posted one
//   is, and the answer says whether the session took it.
// - GvcpListenerMessage (a subscription request, sent synchronously by a
//   camera's service thread): queued at the camera's listener session. With
//   `stop` set, the service thread's own close of that session.
// - ReleasedCameraMessage (a camera's last handle was released): its
//   listener and download sessions are closed.
//
// Between messages the thread waits in `lws_service`, where every
// libwebsockets callback runs; a post wakes it. A library exception from a
// handler is logged and its message comes back with status 2; the thread
// goes on. Any other exception that reaches the loop (a standard one from a
// handler, any from inside a callback) ends the thread for good: the message
// in hand, when a handler threw, comes back with status 2; the
// thread refuses every later message, and the messages queued then come back
// with status 2. The sessions and their waiting requests stay until the
// instance is stopped, which closes the connections and completes them.
//
// Lifetime: reached through a counted reference (Ref), taken afresh for each
// request and held only while posting or sending; see the threading model in
// thread/thread.h. Stopping the instance (`stop_instance`) never waits for
// those references: they keep its memory, and what they post is refused.
class WebSocket : public Vexlor::Thread, public Vexlor::Counted<WebSocket> {
public:
  using Ref = Vexlor::CountedRef<WebSocket>;

  // The instance, created first when there is none ("Create/start WebSocket");
  // waits while another thread creates one. Throws Vexlor::LogicError "Could
  // not create libwebsockets context". Thread safe; with no lock of the
  // library held (it may create a thread).
  static Ref get_instance();
  // The instance if there is one; never creates one. Thread safe.
  static Ref find_instance();
  // Takes the instance out, so that later callers get a new one, and returns
  // it for stop_instance. Called with api_mutex held by the client registry,
  // so that the decision that no client is left and the taking are one step.
  // Thread safe.
  static Ref take_instance();
  // Stops an instance returned by take_instance ("Shutdown/delete
  // WebSocket"): halts and joins the thread, then closes every connection,
  // completing the requests that wait on them with status 2. Does nothing for
  // an empty Ref. Not with api_mutex held, not on the WebSocket thread.
  static void stop_instance(Ref instance);
  // take_instance and stop_instance in one. Thread safe, as stop_instance.
  static void shutdown_instance();
  // For the library's unload hook, never at process exit: ends a running
  // instance without ever waiting for its lock, and waits only a bounded time
  // for the thread to take its stop request (a thread that is held up then,
  // possibly on the loader's lock, is left alone). Returns whether no
  // instance is left: there was none, or it was stopped and joined.
  static bool end_at_unload();

  // Queues `message` and wakes the thread; refuses it after a HALT or after
  // the loop has ended (a synchronous message throws "Message received after
  // HALT"). Thread safe.
  void post(Vexlor::Message *message) override;
  // WebSocket thread only.
  void run() override;
  void handle_message(Vexlor::Message *message) override;

  // The protocol registered under `name`, or null. Read without any lock:
  // the protocols do not change while the object lives. WebSocket thread,
  // or the thread that deletes the object.
  WsProtocol *find_protocol(const char *name) const;
  // Shuts down every session made to `address`, on every protocol.
  // WebSocket thread only.
  void close_camera_sessions(const std::string &address);
  // An exception that a libwebsockets callback caught: the loop raises the
  // first one again once `lws_service` has returned. WebSocket thread, or
  // the thread that deletes the object.
  void callback_failed(std::exception_ptr failure);

private:
  friend class Vexlor::Counted<WebSocket>;

  WebSocket();
  // Frees what the stop left: by the last reference only.
  ~WebSocket() override;

  // The instance's end: the thread, then the context and every connection.
  // Does nothing the second time. Not on the WebSocket thread.
  void stop();

  // The loop proper: returns when it has taken the HALT; raises what ends it otherwise.
  void serve();
  // After the loop has failed: refuses every later message and completes the
  // queued ones, oldest first, with status 2 (a HALT keeps its own).
  void fail_queued();
  template <typename Protocol> std::unique_ptr<Protocol> add_protocol();
  // Waits until the loop has ended, at most `bound`. Thread safe.
  bool wait_for_loop_end(std::chrono::milliseconds bound);
  void report_failure(std::exception_ptr failure);

  // handle_message without its guard: hands the message to its handler.
  void dispatch(Vexlor::Message *message);
  void handle_gvcp(Vexlor::Message *message, const std::string &address);
  void handle_download(Vexlor::Message *message);
  void handle_stream(Vexlor::Message *message);
  void handle_listener(Vexlor::Message *message);
  void handle_shutdown(Vexlor::Message *message);
  StreamingProtocol *streaming_protocol(std::string_view name) const;
  void queue_read(StreamingProtocol &channel, Vexlor::Message *message);
  // Queues a download read; the session's first one also asks the camera's
  // service thread for the start.
  void queue_download_read(DownloadSession &session, Vexlor::Message *message);
  // Shuts the session with `address` on `protocol` down, by a request of this thread's own.
  void request_shutdown(WsProtocol &protocol, const std::string &address);

  std::vector<lws_protocols> protocol_table_;
  std::map<std::string, WsProtocol *> protocols_;
  std::unique_ptr<GvcpProtocol> gvcp_protocol_;
  std::unique_ptr<GvcpListenerProtocol> gvcp_listener_protocol_;
  std::unique_ptr<StreamingProtocol> download_protocol_;
  std::unique_ptr<StreamingProtocol> playback_protocol_;
  std::unique_ptr<StreamingProtocol> liveview_protocol_;
  lws_context *context_ = nullptr;

  // Posters wake the thread through `wake_context_`, under `wake_lock_`,
  // which they hold for their whole post; the destructor clears it before the
  // context is destroyed, so that no wake-up ever reaches a destroyed context
  // (its place in the lock order: thread/thread.h).
  Vexlor::Mutex wake_lock_;
  lws_context *wake_context_ VX_GUARDED_BY(wake_lock_) = nullptr;
  // A wake-up is on its way: posts in a burst cost one. The loop clears it
  // before it empties the queue.
  std::atomic<bool> wake_pending_{false};

  std::exception_ptr callback_failure_;

  Vexlor::Mutex exit_lock_;
  Vexlor::ConditionVariable exit_cv_;
  bool loop_ended_ VX_GUARDED_BY(exit_lock_) = false;
};
