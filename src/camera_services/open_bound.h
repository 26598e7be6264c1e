// SPDX-License-Identifier: MIT
// The bound and the stop of an open that the library makes for itself.
#pragma once

#include <atomic>
#include <chrono>
#include <future>
#include <string>

#include "thread/mutex.h"

namespace Vexlor {
class SyncMessage;
}
class WebSocket;

// A host's open waits on its camera for as long as the camera takes; an open
// that the library makes for itself (discovery's) must not wait past a bound
// of its own, nor past its opener's stop. Such an open carries an OpenBound
// down to the register database, and every wait of the open gives up at the
// deadline or at `stop`:
//
// - its own probe: the camera's control connection is closed, so that the
//   probe's request fails (status 2) and the open fails as after a camera
//   that never answered; an opener that waited on that probe probes afresh;
// - a wait on another caller's probe of the same address, or on a release of
//   the camera still under way: the wait just ends and the open fails; the
//   other caller goes on untouched.
//
// One object serves the opens of one opener, one after another. The opener
// calls `begin`, `finish`, `deadline`, `expire`, `post_probe` and
// `probe_returned`; `stop` and `ended` are thread safe.
class OpenBound {
public:
  using Clock = std::chrono::steady_clock;

  // Starts an open that may last `bound` from now; false once stopped.
  bool begin(Clock::duration bound);
  // The open has returned.
  void finish();
  // Ends the open under way and refuses every later one. Never waits: with a
  // probe under way it posts the close and returns.
  void stop();
  // Ends the open under way, whose deadline has passed.
  void expire();

  Clock::time_point deadline() const { return deadline_; }
  // The open under way has been ended (by `stop` or `expire`).
  bool ended() const { return ended_.load(); }
  // Waits until `done` is ready (true), or the open is ended or its
  // deadline passes (false). A future's wait cannot be woken by `stop`: it
  // is watched in slices of STOP_SLICE, the latest a stop is seen.
  bool wait(const std::shared_future<void> &done) const;
  static constexpr std::chrono::milliseconds STOP_SLICE{10};

  // Posts the open's own probe `message` to `web_socket`, to be sent on the
  // control connection `connection`, unless the open has ended (false). The
  // post and the close of an end exclude each other, so that the close never
  // reaches the WebSocket thread before the probe does.
  bool post_probe(Vexlor::SyncMessage &message, WebSocket &web_socket, const std::string &connection);
  // The probe has come back; `web_socket` may go.
  void probe_returned();

private:
  // Marks the open ended and closes its probe's connection, if one is out.
  void end() VX_REQUIRES(lock_);

  Vexlor::Mutex lock_;
  bool stopped_ VX_GUARDED_BY(lock_) = false;
  // The probe out, and the WebSocket thread its sender holds a reference on.
  WebSocket *probe_socket_ VX_GUARDED_BY(lock_) = nullptr;
  std::string probe_connection_ VX_GUARDED_BY(lock_);
  std::atomic<bool> ended_{false}; // read by waits that hold other locks
  Clock::time_point deadline_;     // opener only
};
