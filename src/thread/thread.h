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
// Once a message is handed over (posted, forwarded, or given to a session, as
// a camera's service thread gives a synchronous download read to the
// download session), its former holder never touches it again, not even to
// read it: it may already be back with its sender, who destroys it. What the
// former holder still needs (a read's address, its service thread) it copies
// before the hand-over; afterwards it may compare the pointer, never follow it.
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
// most-derived destructor, before any member is destroyed. A camera's
// service thread is stopped with an ordinary HALT of its own instead, posted,
// so that its stopper goes on at once to what it must do before the join
// (see its lifetime below). Three parties:
//
// - The worker handles every message accepted before the HALT, in order,
//   then the HALT, which its handler answers with `forward` (or deletes, an
//   ordinary one of its own); then its loop ends. If the worker ends in any
//   other way (a subclass's loop giving up, or a constructor that failed,
//   leaving the object to be abandoned), the
//   messages still queued are not lost: synchronous ones are answered with
//   status 2, ordinary ones go on to their owner or are deleted. A worker
//   never ends without telling the senders that wait on it.
// - The controller, the thread that sent the HALT, wakes when the HALT is
//   answered: by then every message accepted before it has been handled (or,
//   when the worker ended in another way, let go as said above, the HALT
//   itself with status 2). `join` then waits for the worker to end (after a
//   posted HALT, `join` alone waits for both).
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
// Lifetimes. Every object that another thread may post to or call after the
// caller let go of the API lock is reached through a counted reference
// (thread/counted.h), or outlives its users by a rule written here. A
// reference keeps the object's memory, never its thread: the owner stops the
// thread once (HALT and join, above), after which posts are refused, and lets
// go of its own reference only then, so that the last release, on whichever
// thread it falls, frees a stopped object, never waits and never runs on the
// object's own thread.
//
// - The WebSocket thread: one instance in an InstanceSlot. Each sender takes
//   a reference for its request and holds it while it posts or sends. The
//   unregister of the last client takes the instance out of the slot under
//   the API lock, so that the decision and the taking are one step (a client
//   registering meanwhile gets a new instance with its first camera); then,
//   with no lock held, it stops it: HALT and join, then the context goes,
//   closing every connection and answering every waiting sender with status 2.
//   A download session's start notice, out at a camera's service thread,
//   holds a reference on it until it is back.
// - The callback thread: the same, taken out by the unregister of the last
//   client that needs it. A message on its way to it carries a reference on
//   it: an event whose route names it (CallbackSubsystem::add_to_route, the
//   only way to put it in a route), and a stream read whose owner it is (so
//   that a read the WebSocket thread refuses still comes back to be
//   reported), in the read's `route_hold`, set where the read is posted. So
//   no queued read or event is ever routed into freed memory; the
//   messages accepted before its HALT are delivered, and a halted callback
//   thread gives what still reaches it back to its owner, or frees it.
//   Events are posted only to an existing callback thread (find_instance);
//   an event finding none is freed, so no event starts a callback thread.
//   The discovery thread, the callback thread's own, outlives its events: it
//   is stopped after the callback thread, and its stop waits until every
//   event it posted has come back (refused by the halted callback thread)
//   before its own HALT. It never waits on a camera: its own open of a camera
//   carries an OpenBound (camera_services/open_bound.h), and every wait of
//   that open ends at the open's bound (five seconds) or at discovery's stop,
//   whichever comes first. Its own probe is ended by closing that camera's
//   control connection, posted after the probe, never before it (the post and
//   the close exclude each other); an opener that waited on that probe probes
//   afresh. A wait on another caller's probe of the address, or on a release
//   of the camera still under way (watched in slices of 10 ms, so that the
//   stop is seen within one), just ends and leaves the other caller alone:
//   the stop closes only a probe that discovery itself started. An open ended
//   so fails as a probe without a reply. Its camera-lost events hold a
//   reference on the callback thread like every route to it. A camera-found
//   event goes straight to the callback thread and a camera-lost event
//   through the WebSocket thread (which closes the camera's connections
//   first), one that cannot be posted there straight on; so that the events
//   of one camera reach the host in the order they happened, a camera whose
//   lost event is still out is not vetted again until the event is back. It
//   is created inside the callback thread's constructor, after the entry of
//   the client whose registration creates the callback thread: nothing it
//   reports can arrive before that client's entry exists. The callback
//   thread's gate opens only once the instance is in its slot, so that a
//   callback that unregisters its client finds the thread and its entry.
// - A camera's service thread (CameraServices): the handle registry holds a
//   reference while the camera has handles; a request export takes one under
//   the API lock and holds it while its request runs; each event the thread
//   posts holds one until it comes back; listener sessions, stream reads (the
//   synchronous download read's route among them) and notices hold one while
//   they refer to the camera.
//
//   Release. The last release stops the thread, releases the register database,
//   asks the WebSocket thread to close the camera's listener and download
//   sessions (without waiting) and drops the registry's reference. A reopen
//   makes a new service thread; a stopped one never runs again. A camera has at
//   most one service thread taking requests: a reopen of a camera whose last
//   release is under way waits, holding no lock, until that release has
//   returned (the old thread stopped, the close of its sessions posted), so it
//   never shares the camera's caches with a thread still stopping; the loser of
//   an open race is stopped before it took any request.
//
//   A release never waits on a camera: its stop takes the thread's HALT first
//   (no request is taken after it); when a request is under way on the thread,
//   or one queued before the HALT starts before the join, it closes the
//   camera's control connection, so that the exchange fails with status 2 as a
//   camera-lost close makes it, and from that close on every exchange of that
//   thread fails at once, opening no new control connection, and so does its
//   subscription request, opening no listener connection (checked by the
//   sender and again on the WebSocket thread, a request waiting there for a
//   closing session's end included); then it joins. A release with no request
//   under way keeps the connection. This holds for every last release,
//   discovery's own at its stop and after a camera-lost event among them. The
//   release returns without waiting for that closing control session to end:
//   a control exchange of any other thread (a reopen's probe, the new service
//   thread's requests) that meets it still closing waits on the WebSocket
//   thread for its end, then goes out on a new connection; one of the stopped
//   thread fails at once, or at that end when the stop's close came while it
//   waited (WsProtocol::send_when_open). A later close of that session (an
//   open's bound, a camera-lost close) fails the control exchanges waiting for
//   its end, as it fails those queued on it: an open's bound still ends its
//   probe at once.
//
//   Downloads. Posted download reads and download stops never pass a camera's
//   service thread: a camera that answers no control request holds that thread
//   up, and with it only what waits there. The WebSocket thread shuts a
//   download session on a stop; the session closes itself after the range's
//   last frame, which it learns from its start notice's answer. A start notice
//   is tied to the session that posted it (DownloadStart): its answer reaches
//   no other session, and a session that ends before the answer (shut down,
//   broken, or its connection failed) calls its start off, which the service
//   thread checks just before it would start the camera.
//
//   Subscriptions. A subscription whose request meets the camera's listener
//   session still closing waits on the WebSocket thread for that session's end,
//   then opens a new one. A load that changes a cached record while the camera
//   has subscribers posts that change's event as the camera's notice would
//   have, owned by the service thread that opened the listener: the reference
//   on it is taken under CameraOperations::database_lock_, where a stopping
//   thread is forgotten, and the event is posted once that lock is let go.
//   Each listener session of a camera carries a generation of its own: the
//   end of an older session, arriving late, changes nothing.
// - The process objects (thread/process_objects.h): the client and camera
//   registries and the releases under way, with api_mutex, the callback and
//   WebSocket threads' instance slots, the register-database registry and its
//   probe condition, the strict JSON reader settings, the empty reply fields
//   and the log sink. They are made at load (the log sink at its first use)
//   and no static destructor destroys them, since library threads may still
//   use them while the process exits. The unload hook frees them, all
//   together, only when no library thread is left to use them: no client
//   registered (so the unregister of the last one has stopped the callback and
//   discovery threads), no camera open (the service thread of a camera left
//   open outlives every client), and no WebSocket thread (the hook ends a
//   running one; one that does not stop within the hook's bound, or whose slot
//   is busy, is left running, and then nothing is freed). It never waits for
//   api_mutex: when another thread holds it, nothing is freed. At process exit
//   the hook does nothing. An open log file stays open.
//
// Waiting. No thread holds the API lock while it waits: for a camera, for a
// thread's end, for a creation under way, or for a lock that a thread
// exchanging with a camera may hold. Threads are created and stopped with no
// lock of the library held but the creator's own slot bookkeeping. A camera's
// exchanges, some of which run under its database lock, find the WebSocket
// thread and never make it (none found: the exchange fails); the opener and
// the service thread make sure of it first, with no lock held, before the
// probe and before each request, but for a download session's start notice:
// with no WebSocket thread, the session that asked is gone.
//
// The unregister wait. Before each call into a client's callback the callback
// thread looks the client's entry up again under specs_lock_ (an event goes
// out from a copy of the registry taken earlier) and marks the call as under
// way there; it clears the mark when the host's code has returned, and holds
// no lock across that code. `VX_unregister` erases the entry under the API
// lock, so that no call into the client starts afterwards; then, with no lock
// of the library held, it waits until a call into that entry still under way
// has ended (CallbackSubsystem::wait_for_callback). On the callback thread it
// does not wait: the call under way is its caller. The unregister of the last
// client that needs the callback thread stops the thread instead, whose join
// waits for every call; so it must not run on the callback thread, whose stop
// would wait for itself (the header forbids it to a callback). Each entry is a registration of its own, numbered
// when it is made, so that a client given a departed one's handle is another
// registration. A stream read notes its client's registration where it is
// posted and is reported to that one only: once it has gone, the read is
// dropped without a call and without writing its host record.
//
// Lock order. A thread holding a lock takes only locks further down this
// table; the last column names who waits while holding it.
//
//   lock                              guards                        held across
//   api_mutex (client_registry)       clients, open cameras         look-ups only
//   CameraOperations::registry_lock_  register-database registry    look-ups only
//   CameraOperations::database_lock_  one camera's caches           its exchanges
//   callback thread's instance slot   its instance pointer          look-ups only
//   WebSocket thread's instance slot  its instance pointer          look-ups only
//   CallbackSubsystem::specs_lock_    the callback registry, the    copies, look-ups
//                                     call under way
//   OpenBound::lock_                  a bounded open's probe out    the probe's post,
//                                                                   the close's post
//   SyncMessage::lock_                one exchange                  the post
//   WebSocket::wake_lock_             the context's wake-up         the post
//   Thread::queue_lock_               one thread's queue            nothing
//   DiscoveryProtocol::stop_lock_     stopping, events out          nothing
//   WebSocket::exit_lock_             the loop's end                nothing
//   Ticker::command_lock_             the ticker's orders           nothing
//   Statistics::stats_lock_           one statistics record         nothing
//   logger switch, then file lock     the log sink                  one line
//
// The queue lock is never held while a message is handled or a refused
// message is passed on.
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
  // Whether the caller is this thread's worker. Thread safe.
  bool on_worker() const { return std::this_thread::get_id() == worker_id_; }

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
  std::thread worker_;              // starts once the rest above exists
  const std::thread::id worker_id_; // worker_'s, kept: join clears worker_'s own
};

} // namespace Vexlor
