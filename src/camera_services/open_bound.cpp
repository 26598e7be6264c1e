// SPDX-License-Identifier: MIT
// The bound and the stop of an open that the library makes for itself.
#include "camera_services/open_bound.h"

#include <algorithm>

#include "camera_services/camera_operations.h"
#include "thread/sync_message.h"
#include "websocket/protocol_names.h"
#include "websocket/web_socket.h"
#include "websocket/web_socket_message.h"

bool OpenBound::begin(Clock::duration bound) {
  Vexlor::MutexLock lock(lock_);
  if (stopped_)
    return false;
  deadline_ = Clock::now() + bound;
  ended_.store(false);
  return true;
}

void OpenBound::finish() {
  Vexlor::MutexLock lock(lock_);
  ended_.store(stopped_);
}

void OpenBound::stop() {
  {
    Vexlor::MutexLock lock(lock_);
    stopped_ = true;
    end();
  }
  CameraOperations::wake_probe_waiters();
}

void OpenBound::expire() {
  Vexlor::MutexLock lock(lock_);
  end();
}

void OpenBound::end() {
  if (ended_.exchange(true) || probe_socket_ == nullptr)
    return;
  // The camera-lost close: the probe's request then completes with status 2.
  auto *close = new WebSocketMessage<Vexlor::Message>(0, probe_connection_, ProtocolNames::GVCP);
  close->owner = probe_socket_; // which deletes it once done
  probe_socket_->post(close);
}

bool OpenBound::wait(const std::shared_future<void> &done) const {
  for (;;) {
    const Clock::time_point now = Clock::now();
    if (ended() || now >= deadline_)
      return done.wait_for(Clock::duration::zero()) == std::future_status::ready;
    if (done.wait_until(std::min(deadline_, now + STOP_SLICE)) == std::future_status::ready)
      return true;
  }
}

bool OpenBound::post_probe(Vexlor::SyncMessage &message, WebSocket &web_socket,
                           const std::string &connection) {
  Vexlor::MutexLock lock(lock_);
  if (ended_.load())
    return false;
  message.begin_send(&web_socket);
  probe_socket_ = &web_socket;
  probe_connection_ = connection;
  return true;
}

void OpenBound::probe_returned() {
  Vexlor::MutexLock lock(lock_);
  probe_socket_ = nullptr;
  probe_connection_.clear();
}
