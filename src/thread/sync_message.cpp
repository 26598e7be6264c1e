// SPDX-License-Identifier: MIT
// The hand-over of synchronous messages between sender and handlers.
#include "thread/sync_message.h"

#include "errors/exception.h"
#include "thread/thread.h"

namespace Vexlor {

void SyncMessage::forward() {
  MutexLock lock(lock_);
  if (!pending_)
    throw LogicError(__FILE__, __LINE__, "Sync fault");
  if (route.empty()) {
    wake_sender();
    return;
  }
  Thread *next = route.back();
  route.pop_back();
  try {
    // Posted under the message's lock, so that the sender cannot miss a reply
    // that the next hop gives before the sender has begun to wait.
    next->post(this);
  } catch (...) {
    // The next hop has halted: nobody will ever answer the sender, so do it
    // here. Once the lock is released the sender may destroy the message.
    status = 2;
    wake_sender();
    throw;
  }
}

void SyncMessage::send(Thread *target) {
  begin_send(target);
  wait();
}

void SyncMessage::begin_send(Thread *target) {
  MutexLock lock(lock_);
  if (pending_)
    throw LogicError(__FILE__, __LINE__, "Sync fault");
  pending_ = true;
  // A refusal leaves the message marked in flight: it is not sent again.
  target->post(this);
}

bool SyncMessage::wait_until(std::chrono::steady_clock::time_point deadline) {
  MutexLock lock(lock_);
  return woken_.wait_until(lock, deadline, [this]() VX_REQUIRES(lock_) { return !pending_; });
}

void SyncMessage::wait() {
  MutexLock lock(lock_);
  woken_.wait(lock, [this]() VX_REQUIRES(lock_) { return !pending_; });
}

void SyncMessage::fail() {
  MutexLock lock(lock_);
  status = 2;
  if (pending_)
    wake_sender();
}

void SyncMessage::wake_sender() {
  pending_ = false;
  // Signalled under the lock: the sender may destroy the message, and with it
  // the condition variable, as soon as the lock is free.
  woken_.notify_one();
}

} // namespace Vexlor
