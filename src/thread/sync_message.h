// SPDX-License-Identifier: MIT
// Synchronous messages: the sender waits until its message comes back.
#pragma once

#include <chrono>

#include "thread/message.h"
#include "thread/mutex.h"

namespace Vexlor {

// A message whose sender blocks in `send` until the message is forwarded with
// an empty route. It lives on its sender's stack (or in an object that outlives
// the exchange); nobody but its sender deletes it.
//
// `owner` is never used to deliver a synchronous message, but keeps its meaning
// for receivers that read it.
//
// Hand-over without a lost wake-up: `send` posts while holding the message's
// own lock and every `forward` takes the same lock, so a reply that comes
// before the sender waits blocks until it does. The message's lock is held
// across that post (see the lock order in thread/thread.h).
class SyncMessage : public Message {
public:
  SyncMessage() = default;
  ~SyncMessage() override = default;

  // With an empty route: wakes the sender. Otherwise posts the message to the
  // next hop. Throws LogicError "Sync fault" when the message is not in flight.
  //
  // When the next hop refuses the message (it has halted), the sender is woken
  // with `status` 2 and the refusal is thrown on to the caller, who must not
  // touch the message again: its sender may already have destroyed it.
  // After forward returns or throws, the caller no longer holds the message.
  void forward() override;

  // Posts the message to `target` and waits, without a time-out, until it has
  // been forwarded back with an empty route; then `status` and the payload may
  // be read. Throws LogicError "Sync fault" when the message is already in
  // flight, and passes on what `target`'s post throws (a thread that has
  // halted refuses the message at once). Thread safe.
  void send(Thread *target);

  // `send` in two steps, for a sender that gives up waiting at a deadline
  // and then ends the exchange some other way (closing its connection):
  // `begin_send` posts as `send` does and returns; `wait_until` waits until
  // the message has come back (true) or `deadline` has passed (false), `wait`
  // without a bound. The message is still the sender's only once one of them
  // returned true.
  void begin_send(Thread *target);
  bool wait_until(std::chrono::steady_clock::time_point deadline);
  void wait();

private:
  friend class Thread;

  // Ends the exchange with `status` 2 and wakes the sender, if one waits: for
  // a message that a thread will never handle.
  void fail();
  void wake_sender() VX_REQUIRES(lock_);

  Mutex lock_;
  ConditionVariable woken_;
  bool pending_ VX_GUARDED_BY(lock_) = false; // in flight: sent and not yet answered
};

} // namespace Vexlor
