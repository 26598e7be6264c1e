// SPDX-License-Identifier: MIT
// Message threads: an operating-system thread with a queue of messages.
#pragma once

#include <atomic>
#include <deque>
#include <thread>

#include "thread/message.h"
#include "thread/mutex.h"

namespace Vexlor {

// Threading model
// ===============
//
// Every thread of the library but the ticker is a Thread. It owns one
// operating-system thread, the worker, and a first-in-first-out queue of
// message pointers. Any thread may `post` a message into the queue; the
// worker takes the messages out one at a time and hands each to
// `handle_message`, with no lock of the Thread held.
//
// Who owns what. A message belongs to the thread that holds it: the poster
// until `post` returns, the queue while it waits there, and `handle_message`
// from the moment the loop takes it. The handler then forwards it (along its
// route, or to its owner; a synchronous message with an empty route goes back
// to its sender), keeps it for later, or deletes it, and never does two of
// these. A message that comes back to its owner is deleted by the owner.
// Synchronous messages are never deleted by a thread: they belong to their
// sender. An ordinary message that a thread will never handle leaves it in one
// place, `dispose` (thread.cpp): reached from `refuse` for a message posted
// after the HALT, and from the worker's exit for one still queued.
//
// Start. The worker exists from construction on, but waits at a gate and
// enters `run` only when the object is complete: at `start` for a thread
// constructed with deferred start, otherwise at the first `post` (nobody may
// post to a thread before its constructor has finished). A HALT posted to a
// thread whose gate is still closed opens it, so that the HALT is answered.
// A subclass that overrides `run` uses deferred start and calls `start` as
// the last step of its own constructor.
//
// Stop. A thread is stopped by a HALT (a SyncMessage of type HALT) sent to it
// synchronously, then joined: `halt_and_join`, called first thing by the
// most-derived destructor, before any member is destroyed. Three parties:
//
// - The worker handles every message accepted before the HALT, in order,
//   then the HALT, which its handler answers with `forward`; then its loop
//   ends. If the worker ends in any other way (a subclass's loop giving up,
//   or a constructor that failed, leaving the object to be abandoned), the
//   messages still queued are not lost: synchronous ones are answered with
//   status 2, ordinary ones go on to their owner or are deleted. A worker
//   never ends without telling the senders that wait on it.
// - The controller, the thread that sent the HALT, wakes when the HALT is
//   answered: by then every message accepted before it has been handled (or,
//   when the worker ended in another way, let go as said above, the HALT
//   itself with status 2). `join` then waits for the worker to end.
// - Everyone else: from the HALT's acceptance on, `post` refuses. A refused
//   synchronous message throws RuntimeError "Message received after HALT" to
//   its poster, so a `send` fails at once, and a `forward` that meets the
//   refusal first wakes the message's sender with status 2. A refused
//   ordinary message goes on with its own `forward` when it has an owner other
//   than this thread, and is deleted otherwise; either way the line "Message
//   received after HALT" is logged. Messages held elsewhere are untouched
//   until they are posted here.
//
// An exception that leaves `handle_message` is logged and the loop goes on;
// the message whose handling threw is neither forwarded nor deleted by the
// loop.
//
// Lock order: a message's own lock may be held when a queue lock is taken,
// never the reverse. The queue lock is never held while a message is handled
// or a refused message is passed on.
class Thread {
public:
  // Starts the worker, which waits at the gate (see above).
  explicit Thread(bool deferred_start = false);
  // Stops a worker that never passed its gate (a subclass constructor that
  // failed); a subclass stops a running worker itself, with halt_and_join.
  virtual ~Thread();

  Thread(const Thread &) = delete;
  Thread &operator=(const Thread &) = delete;

  // Queues `message`, or refuses it once a HALT has been accepted (see the
  // model above). Never blocks beyond the queue lock. Thread safe.
  virtual void post(Message *message);
  // Waits until the worker has ended. Not on the worker itself.
  virtual void join();
  // The loop: handles queued messages until the HALT has been handled.
  // On the worker only.
  virtual void run();
  // Receives every message the loop takes, the HALT included, on the worker
  // only. It owns the message (see above); for a HALT it does nothing but
  // forward it. It catches its own failures, sets `status` 2 and forwards,
  // so that every synchronous sender is answered.
  virtual void handle_message(Message *message) = 0;

  // Opens the gate of a thread constructed with deferred start. Thread safe.
  void start();
  // A HALT has been accepted, or the worker has ended. Thread safe.
  bool halted() const { return halted_.load(); }

protected:
  // The shutdown: sends a HALT unless one has been accepted already, then
  // joins. Called by the most-derived destructor, before its members go.
  void halt_and_join();

  // For a subclass's own loop: the front message of the queue, removed from
  // it, or nullptr when the queue is empty. With halted(), an empty queue
  // means that no message will ever come again. On the worker only.
  Message *take_message();

  // Logs the exception being handled as an unhandled one at the root of a
  // thread. Call only inside a catch block.
  static void report_root_exception();

private:
  class WorkerExit;

  static void thread_main(Thread *self);
  bool wait_for_start();
  void finish();
  void refuse(Message *message);
  void dispose(Message *message);

  Mutex queue_lock_;
  ConditionVariable queue_cv_; // the worker's one wait: the gate, then the queue
  std::deque<Message *> queue_ VX_GUARDED_BY(queue_lock_);
  const bool deferred_start_;
  bool gate_open_ VX_GUARDED_BY(queue_lock_) = false;
  bool abandoned_ VX_GUARDED_BY(queue_lock_) = false; // destroyed without a HALT
  std::atomic<bool> halted_{false}; // written under queue_lock_, read anywhere
  std::thread worker_;              // last: starts once the rest exists
};

} // namespace Vexlor
