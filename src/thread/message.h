// SPDX-License-Identifier: MIT
// Messages between the library's threads: a route of hops and an owner.
#pragma once

#include "thread/route.h"

namespace Vexlor {

// Base of every message that one thread posts into another thread's queue.
//
// A message carries its own itinerary: `route` holds the threads still to
// visit, the next hop last (a sender pushes the hops in reverse order of
// visiting), and `owner` receives the message once the route is used up. The
// first hop is not in the route: the sender posts to it directly.
//
// Ownership: whoever holds an ordinary message last deletes it. A thread that
// ends a message either forwards it or deletes it, never both; a message that
// comes back to its owner is deleted there. Ordinary messages therefore live
// on the heap. Synchronous messages (SyncMessage) belong to their sender.
//
// A message is touched by one thread at a time: the one that holds it between
// a post and its forward.
class Message {
public:
  // `type` of the stop request of a thread; every other message has type 0.
  static constexpr int HALT = 1;

  Message() = default;
  virtual ~Message() = default;

  Message(const Message &) = delete;
  Message &operator=(const Message &) = delete;

  // Passes the message on: to the last thread of `route` (removed from it),
  // or to `owner` when the route is empty. Throws LogicError when there is
  // neither. The receiving thread's post may throw too; its exceptions pass
  // through. After a successful forward the caller no longer owns the message.
  virtual void forward();

  int type = 0;                // 0, or HALT
  int status = 0;              // 0 not yet handled, 1 handled, 2 handling failed
  Route route;                 // threads still to visit; the next hop is the back
  Thread *owner = nullptr;     // receives the message when `route` is empty
};

} // namespace Vexlor
